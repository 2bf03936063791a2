// The only place where a message's HTML goes: a frame whose sandbox grants nothing, whose
// document is the back end's cleaned page. It never gets scripts or its parent's origin, since
// the page's bridge would be reachable from any frame that runs script.
import { useEffect, useState } from "react";
import { allowMessageFrame } from "../bridge/windows";
import { readerTexts as T } from "../texts/mail";

export function withDisplayLevel(html: string, level: number): string {
  const l = Math.max(-3, Math.min(3, Math.round(level)));
  if (l === 0) return html;
  const at = html.indexOf("</head>");
  if (at < 0) return html;
  return `${html.slice(0, at)}<style>body{font-size:${15 + l}px}</style>${html.slice(at)}`;
}

export function displayLevel(): number {
  const value = Number(document.documentElement.getAttribute("data-display-level") ?? "0");
  return Number.isFinite(value) ? Math.max(-3, Math.min(3, value)) : 0;
}

export function MessageFrame({ html }: { html: string }) {
  // The frame is drawn once the shell knows it is coming.
  const [allowed, setAllowed] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    allowMessageFrame()
      .catch(() => undefined)
      .then(() => {
        if (live) setAllowed(html);
      });
    return () => {
      live = false;
    };
  }, [html]);
  if (allowed !== html) return <div className="mail-frame mail-frame-waiting" />;
  return (
    <iframe
      className="mail-frame"
      title={T.frameTitle}
      sandbox=""
      referrerPolicy="no-referrer"
      srcDoc={withDisplayLevel(html, displayLevel())}
    />
  );
}
