// A composer window's root: the composer, with the appearance kept in step with the other windows.
import { useEffect } from "react";
import type { ComposePrefill } from "../bridge/windows";
import { Composer } from "../composer/Composer";
import type { AppearanceState } from "../prefs/appearanceState";
import { composerTexts } from "../texts/composer";

export function composerTitle(prefill: ComposePrefill): string {
  return typeof prefill.subject === "string" && prefill.subject !== "" ? prefill.subject : composerTexts.newMessage;
}

export function ComposerRoot({ prefill, appearance }: { prefill: ComposePrefill; appearance: AppearanceState }) {
  useEffect(() => appearance.start(), [appearance]);
  return <Composer prefill={prefill} sounds={() => appearance.get().sounds} />;
}
