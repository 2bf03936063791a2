// An account's folders as a tree: IMAP's modified UTF-7 names decoded, parents found by path,
// siblings sorted the French way, listed depth first.
import type { FolderItem, FolderRole } from "./model";

export const ROLE_LABELS: Record<Exclude<FolderRole, "custom">, string> = {
  inbox: "Réception",
  sent: "Envoyés",
  drafts: "Brouillons",
  junk: "Indésirables",
  trash: "Corbeille",
  archive: "Archives",
};

const ROLE_RANK: Record<FolderRole, number> = {
  inbox: 0,
  sent: 1,
  drafts: 2,
  junk: 3,
  trash: 4,
  archive: 5,
  custom: 6,
};

const MAX_DEPTH = 6;

function decodeRun(run: string): string | undefined {
  const b64 = run.replace(/,/g, "/");
  if (!/^[A-Za-z0-9+/]*$/.test(b64)) return undefined;
  let bits = 0;
  let value = 0;
  const units: number[] = [];
  for (const ch of b64) {
    const n = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/".indexOf(ch);
    value = (value << 6) | n;
    bits += 6;
    if (bits >= 16) {
      bits -= 16;
      units.push((value >> bits) & 0xffff);
    }
  }
  if (units.length === 0) return undefined;
  return String.fromCharCode(...units);
}

export function decodeModifiedUtf7(text: string): string {
  return text.replace(/&([^-]*)-/g, (whole, run: string) => {
    if (run === "") return "&";
    return decodeRun(run) ?? whole;
  });
}

const collator = new Intl.Collator("fr", { sensitivity: "base", numeric: true });

export function segmentsOf(path: string, delimiter: string | null): string[] {
  const decoded = decodeModifiedUtf7(path);
  const parts = delimiter ? decoded.split(delimiter).filter((s) => s !== "") : [decoded];
  if (parts.length > 0 && parts[0]?.toUpperCase() === "INBOX") parts[0] = "INBOX";
  return parts;
}

// The folders in tree order, each with its depth, children flag and descendants.
export function buildFolderTree(folders: readonly FolderItem[]): FolderItem[] {
  const segs = folders.map((f) => segmentsOf(f.path, f.delimiter));
  const byKey = new Map<string, number>();
  segs.forEach((s, i) => {
    const key = s.join("\u0000");
    if (!byKey.has(key)) byKey.set(key, i);
  });
  const parent: number[] = folders.map((f, i) => {
    if (f.role !== "custom") return -1;
    const s = segs[i] ?? [];
    for (let n = s.length - 1; n >= 1; n -= 1) {
      const p = byKey.get(s.slice(0, n).join("\u0000"));
      if (p !== undefined && p !== i) return p;
    }
    return -1;
  });
  const sortName = (i: number): string => {
    const f = folders[i];
    if (!f) return "";
    if (f.role !== "custom") return ROLE_LABELS[f.role];
    const s = segs[i] ?? [];
    const p = parent[i] ?? -1;
    const below = p >= 0 ? s.slice((segs[p] ?? []).length) : s.slice();
    if (p < 0 && below[0] === "INBOX") below[0] = "Réception";
    const text = below.join(f.delimiter ?? "/");
    return text !== "" ? text : f.label;
  };
  const names = folders.map((_, i) => sortName(i));
  const children = new Map<number, number[]>();
  const top: number[] = [];
  folders.forEach((_, i) => {
    const p = parent[i] ?? -1;
    if (p < 0) top.push(i);
    else {
      const list = children.get(p) ?? [];
      list.push(i);
      children.set(p, list);
    }
  });
  const byName = (a: number, b: number) => collator.compare(names[a] ?? "", names[b] ?? "") || a - b;
  top.sort((a, b) => {
    const ra = ROLE_RANK[folders[a]?.role ?? "custom"];
    const rb = ROLE_RANK[folders[b]?.role ?? "custom"];
    if (ra !== rb) return ra - rb;
    if (ra < ROLE_RANK.custom) return a - b;
    return byName(a, b);
  });
  const out: FolderItem[] = [];
  const visit = (i: number, depth: number): string[] => {
    const f = folders[i];
    if (!f) return [];
    const item: FolderItem = { ...f, depth: Math.min(depth, MAX_DEPTH), descendants: [], hasChildren: false };
    out.push(item);
    const kids = (children.get(i) ?? []).slice().sort(byName);
    const all: string[] = [];
    for (const k of kids) {
      const id = folders[k]?.id;
      if (id !== undefined) all.push(id);
      all.push(...visit(k, depth + 1));
    }
    item.descendants = all;
    item.hasChildren = kids.length > 0;
    return all;
  };
  for (const i of top) visit(i, 0);
  return out;
}
