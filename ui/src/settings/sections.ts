// The settings sections in order, and the first one shown.
export const SECTIONS = ["appearance", "accounts", "rules", "notifications", "shortcuts", "about"] as const;
export type SectionId = (typeof SECTIONS)[number];

export function sectionNumber(id: SectionId): string {
  return String(SECTIONS.indexOf(id) + 1).padStart(2, "0");
}

export function firstSection(hasRuleSeed: boolean, rulesRequested: boolean): SectionId {
  return hasRuleSeed || rulesRequested ? "rules" : "appearance";
}
