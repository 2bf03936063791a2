// Start of the application script, in every window: the platform attributes, the stored
// appearance, then the main window or a composer as the page's query says.
import { StrictMode, useEffect, type ReactNode } from "react";
import { createRoot } from "react-dom/client";
import { announceReady, inApp } from "../bridge/bridge";
import { decodePrefill } from "../bridge/windows";
import { MainWindow } from "../main/MainWindow";
import { createMainState } from "../main/mainState";
import { readStoredAppearance, createAppearanceState } from "../prefs/appearanceState";
import { applyAppearance } from "../prefs/applyAppearance";
import { platformName } from "../platform";
import { ComposerRoot } from "./ComposerRoot";
import { writeStartupLine } from "./startupLine";

let announced = false;

// Effects of a parent run after those of its children: by then every view has subscribed to
// its events, and the shell may deliver the ones it held.
function Boot({
  children,
  composer,
  scriptsLoaded,
}: {
  children: ReactNode;
  composer: boolean;
  scriptsLoaded: number;
}) {
  useEffect(() => {
    if (announced || !inApp()) return;
    announced = true;
    announceReady();
    if (composer) return;
    requestAnimationFrame(() => requestAnimationFrame(() => writeStartupLine(scriptsLoaded)));
  }, [composer, scriptsLoaded]);
  return children;
}

export function start(): void {
  const scriptsLoaded = performance.now();
  const root = document.documentElement;
  root.setAttribute("data-platform", platformName(navigator.userAgent));
  applyAppearance(readStoredAppearance());

  const query = new URLSearchParams(window.location.search);
  const container = document.getElementById("root");
  if (!container) return;
  const appearance = createAppearanceState();
  const composer = query.get("window") === "compose";
  createRoot(container).render(
    <StrictMode>
      <Boot composer={composer} scriptsLoaded={scriptsLoaded}>
        {composer ? (
          <ComposerRoot prefill={decodePrefill(query.get("draft"))} appearance={appearance} />
        ) : (
          <MainWindow main={createMainState()} appearance={appearance} />
        )}
      </Boot>
    </StrictMode>,
  );
}
