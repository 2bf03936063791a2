// Start of the application script. The views come later; until then the page keeps its splash.
import { announceReady, inApp } from "./bridge/bridge";
import "./styles.css";

function platformName(userAgent: string): string {
  if (userAgent.includes("Windows")) return "windows";
  if (userAgent.includes("Mac")) return "macos";
  return "other";
}

document.documentElement.setAttribute("data-platform", platformName(navigator.userAgent));

if (inApp()) announceReady();
