// The product, its version, the engine's version and the privacy line.
import { useEffect, useState } from "react";
import { engineStatusText } from "../bridge/bridge";
import { platformTexts } from "../platform";
import { fill } from "../texts/format";
import { aboutTexts as T } from "../texts/settings";

// The product's version, from the build.
export const PRODUCT_VERSION: string = __MERVOK_VERSION__;

export function AboutSection() {
  const [engine, setEngine] = useState<string>(T.engineAsking);
  useEffect(() => {
    let live = true;
    engineStatusText().then(
      (text) => live && setEngine(text),
      () => live && setEngine(T.engineUnavailable),
    );
    return () => {
      live = false;
    };
  }, []);
  return (
    <div className="settings-section">
      <dl className="about-rows">
        <div className="settings-row">
          <dt>{platformTexts.appName}</dt>
          <dd>{fill(T.version, { version: PRODUCT_VERSION })}</dd>
        </div>
        <div className="settings-row">
          <dt>{T.engine}</dt>
          <dd>{engine}</dd>
        </div>
        <div className="settings-row">
          <dt>{T.privacy}</dt>
          <dd>{T.privacyText}</dd>
        </div>
      </dl>
    </div>
  );
}
