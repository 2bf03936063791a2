// Rule files: what the export asks before saving, and the import's choices.
import type { Condition } from "./model";

export const IMPORT_MAX_BYTES = 1_048_576;

export interface ExportPreparation {
  count: number;
  excluded: Array<{ name: string; reason: string }>;
  personal: Array<{ name: string; addresses: string[] }>;
}

export type ExportDecision =
  | { kind: "save" }
  | {
      kind: "ask";
      // Buttons offered beside the cancel one, in order.
      withoutPersonal: boolean;
      anyway: boolean;
      plain: boolean;
    };

export function exportDecision(p: ExportPreparation): ExportDecision {
  const personal = p.personal.length;
  if (p.count > 0 && p.excluded.length === 0 && personal === 0) return { kind: "save" };
  return {
    kind: "ask",
    withoutPersonal: personal > 0 && personal < p.count,
    anyway: p.count > 0 && personal > 0,
    plain: p.count > 0 && personal === 0,
  };
}

export interface PortableRule {
  matchMode: "all" | "any";
  conditions: Condition[];
  actions: Array<{ type: string; folder?: string[] }>;
  stopAfter?: boolean;
}

export interface ImportPreviewItem {
  index: number;
  name: string;
  error: string | null;
  rule: PortableRule | null;
  duplicate: "identical" | "file" | "sameName" | null;
  duplicateOf?: string | null;
  folder: { wanted?: string[]; label: string; matchedPath: string | null } | null;
}

export interface ImportFolder {
  path: string;
  label: string;
  role: string;
}

export interface ImportPreview {
  readOnly: boolean;
  items: ImportPreviewItem[];
  folders: ImportFolder[];
  foldersError: string | null;
}

export interface ImportResult {
  imported: unknown[];
  foldersCreated: string[];
  errors: string[];
  rules: unknown[];
}

// The folder choice of one item: an existing path, or the folder to create.
export type FolderPick = { path: string } | { create: true } | null;

export interface ImportChoices {
  selected: Set<number>;
  folders: Map<number, FolderPick>;
}

export function importPreselection(preview: ImportPreview): ImportChoices {
  const selected = new Set<number>();
  const folders = new Map<number, FolderPick>();
  for (const item of preview.items) {
    if (item.error === null && item.duplicate !== "identical" && item.duplicate !== "file") selected.add(item.index);
    if (item.folder?.matchedPath) folders.set(item.index, { path: item.folder.matchedPath });
  }
  return { selected, folders };
}

// An item needs a folder of its own when it moves mail to a folder this account lacks.
export function needsFolderChoice(item: ImportPreviewItem): boolean {
  return item.folder !== null && !item.folder.matchedPath;
}

export function hasTrash(item: ImportPreviewItem): boolean {
  return (item.rule?.actions ?? []).some((a) => a.type === "trash");
}

export interface ImportSelection {
  index: number;
  folder?: string | null;
  createFolder: boolean;
}

export function importSelections(preview: ImportPreview, choices: ImportChoices): ImportSelection[] {
  return preview.items
    .filter((item) => choices.selected.has(item.index))
    .map((item) => {
      const pick = choices.folders.get(item.index) ?? null;
      if (pick && "create" in pick) return { index: item.index, createFolder: true };
      return { index: item.index, folder: pick ? pick.path : null, createFolder: false };
    });
}

// The labels of the folders the import will create, one per distinct label.
export function foldersToCreate(preview: ImportPreview, choices: ImportChoices): string[] {
  const labels = preview.items
    .filter((item) => choices.selected.has(item.index) && needsFolderChoice(item))
    .filter((item) => {
      const pick = choices.folders.get(item.index);
      return pick !== undefined && pick !== null && "create" in pick;
    })
    .map((item) => item.folder?.label ?? "");
  return [...new Set(labels)];
}

// A selected item that still lacks its folder blocks the import.
export function missingFolder(preview: ImportPreview, choices: ImportChoices): boolean {
  return preview.items.some(
    (item) => choices.selected.has(item.index) && needsFolderChoice(item) && !choices.folders.get(item.index),
  );
}
