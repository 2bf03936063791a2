// The journal line that says how long the main window took to show its interface.
import { journalInfo } from "../bridge/bridge";

export function startupLine(firstPaint: number, scriptsLoaded: number, now: number, files: number): string {
  const ms = (v: number) => Math.round(v);
  return `interface : premier affichage à ${ms(firstPaint)} ms, scripts chargés à ${ms(scriptsLoaded)} ms, interface affichée à ${ms(now)} ms (${files} fichiers chargés)`;
}

export function writeStartupLine(scriptsLoaded: number): void {
  const paint = performance.getEntriesByType("paint").find((e) => e.name === "first-paint");
  const files = performance.getEntriesByType("resource").length;
  journalInfo("startup", startupLine(paint?.startTime ?? 0, scriptsLoaded, performance.now(), files));
}
