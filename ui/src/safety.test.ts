// The app's own document never parses back-end text as HTML and never reaches the network
// itself: a scan of every source file.
import { describe, expect, it } from "vitest";

const sources = import.meta.glob(["./**/*.{ts,tsx}", "!./**/*.test.{ts,tsx}"], {
  query: "?raw",
  import: "default",
  eager: true,
}) as Record<string, string>;

// The sandboxed frame of the mail view is the one place that holds a message's HTML.
const MESSAGE_FRAME = /^\.\/mail\/MessageFrame\.tsx$/;

const FORBIDDEN: Array<[string, RegExp]> = [
  ["dangerouslySetInnerHTML", /dangerouslySetInnerHTML/],
  ["innerHTML", /\.(inner|outer)HTML\b/],
  ["insertAdjacentHTML", /insertAdjacentHTML/],
  ["srcdoc", /srcdoc|srcDoc/],
  ["document.write", /document\.write/],
  ["fetch", /\bfetch\s*\(/],
  ["XMLHttpRequest", /XMLHttpRequest/],
  ["WebSocket", /\bWebSocket\b/],
  ["eval", /\beval\s*\(|new Function\s*\(/],
];

describe("the front end's sources", () => {
  it("are all scanned", () => {
    expect(Object.keys(sources).length).toBeGreaterThan(20);
    expect(Object.keys(sources)).toContain("./main/MainWindow.tsx");
  });

  it.each(FORBIDDEN)("use no %s", (_name, pattern) => {
    const offenders = Object.entries(sources)
      .filter(([file, text]) => !MESSAGE_FRAME.test(file) && pattern.test(text))
      .map(([file]) => file);
    expect(offenders).toEqual([]);
  });
});
