// The rule records as the back end answers them, the editor's vocabulary and the pure helpers
// of the rules section: the rule text, the default name, new rules and the folder choices.
import { fill } from "../../texts/format";
import {
  attachmentOperatorLabels,
  ruleActionLabels,
  ruleFieldLabels,
  ruleOperatorLabels,
  summaryTexts as S,
} from "../../texts/rules";

export type RuleField = keyof typeof ruleFieldLabels;
export type RuleOperator = keyof typeof ruleOperatorLabels;
export type RuleActionType = keyof typeof ruleActionLabels;

export interface Condition {
  field: RuleField;
  operator: RuleOperator;
  value: string;
}

export type RuleAction = { type: "moveTo"; folder: string } | { type: Exclude<RuleActionType, "moveTo"> };

export interface Rule {
  id: string;
  name: string;
  enabled: boolean;
  accounts: string[];
  matchMode: "all" | "any";
  conditions: Condition[];
  actions: RuleAction[];
  stopAfter: boolean;
  activeSince: string | null;
}

export interface RulesStatusEntry {
  accountId: string;
  readOnly?: boolean;
  auto?: { lastError?: string | null } | null;
}

export const NAME_MAX = 120;
export const CONDITIONS_MAX = 20;
export const ACTIONS_MAX = 10;

const TEXT_OPERATORS: RuleOperator[] = [
  "contains",
  "notContains",
  "is",
  "isNot",
  "startsWith",
  "endsWith",
  "isEmpty",
  "isNotEmpty",
];

// Operators offered per field, the first being the default.
export const FIELD_OPERATORS: Record<RuleField, RuleOperator[]> = {
  from: TEXT_OPERATORS,
  to: TEXT_OPERATORS,
  cc: TEXT_OPERATORS,
  subject: TEXT_OPERATORS,
  body: TEXT_OPERATORS,
  date: ["after", "before"],
  size: ["greater", "less"],
  hasAttachments: ["isNotEmpty", "isEmpty"],
  account: ["is", "isNot"],
};

// The fields a new condition may take; "account" is kept when a rule already has it.
export const OFFERED_FIELDS: RuleField[] = ["from", "to", "cc", "subject", "body", "date", "size", "hasAttachments"];

export const ACTION_TYPES = Object.keys(ruleActionLabels) as RuleActionType[];

export function takesValue(operator: RuleOperator): boolean {
  return operator !== "isEmpty" && operator !== "isNotEmpty";
}

export function operatorLabel(field: RuleField, operator: RuleOperator): string {
  if (field === "hasAttachments" && (operator === "isEmpty" || operator === "isNotEmpty"))
    return attachmentOperatorLabels[operator];
  return ruleOperatorLabels[operator] ?? operator;
}

export function fieldLabel(field: RuleField): string {
  return ruleFieldLabels[field] ?? field;
}

export function actionLabel(type: string): string {
  return (ruleActionLabels as Record<string, string>)[type] ?? type;
}

export function newAction(type: RuleActionType): RuleAction {
  return type === "moveTo" ? { type, folder: "" } : { type };
}

function conditionText(c: Condition, accountName: (id: string) => string): string {
  const head = `${fieldLabel(c.field).toLowerCase()} ${operatorLabel(c.field, c.operator)}`;
  if (!takesValue(c.operator)) return head;
  if (c.field === "size") return `${head} ${c.value}${S.kilobytes}`;
  if (c.field === "account") return `${head} ${accountName(c.value)}`;
  return `${head} « ${c.value} »`;
}

// The action part of a rule text; an imported rule's folder arrives as path segments.
export interface SummaryAction {
  type: string;
  folder?: string | string[];
}

export interface SummaryRule {
  matchMode: "all" | "any";
  conditions: Condition[];
  actions: SummaryAction[];
}

function actionText(a: SummaryAction, folderLabel: (path: string) => string): string {
  if (a.type === "moveTo") {
    const folder = Array.isArray(a.folder) ? a.folder.join(" / ") : folderLabel(a.folder ?? "");
    return fill(S.moveTo, { folder });
  }
  return actionLabel(a.type).toLowerCase();
}

export function ruleSummary(
  rule: SummaryRule,
  accountName: (id: string) => string,
  folderLabel: (path: string) => string,
): string {
  const joiner = rule.matchMode === "any" ? S.or : S.and;
  return (
    S.if +
    rule.conditions.map((c) => conditionText(c, accountName)).join(joiner) +
    S.then +
    rule.actions.map((a) => actionText(a, folderLabel)).join(", ")
  );
}

export function defaultRuleName(rule: Pick<Rule, "conditions">): string {
  const first = rule.conditions[0];
  if (!first) return S.newRule;
  const label = fieldLabel(first.field);
  if (!takesValue(first.operator) || first.value === "") return label;
  return cutName(`${label} : ${first.value}`);
}

// Cut by characters, as the store counts them: a cut inside a surrogate pair would leave half
// of a character that no UTF-8 text can hold.
function cutName(name: string): string {
  return Array.from(name).slice(0, NAME_MAX).join("");
}

// The name stored: the typed one trimmed, or the default one when left blank.
export function ruleNameToSave(rule: Rule): string {
  const name = rule.name.trim();
  return name === "" ? defaultRuleName(rule) : name;
}

export function newRuleId(now: number = Date.now(), random: number = Math.random()): string {
  const tail = random.toString(36).slice(2, 10).padEnd(8, "0");
  return `rule-${now.toString(36)}-${tail}`;
}

export function newRule(id: string = newRuleId()): Rule {
  return {
    id,
    name: "",
    enabled: true,
    accounts: [],
    matchMode: "all",
    conditions: [{ field: "from", operator: "contains", value: "" }],
    actions: [{ type: "moveTo", folder: "" }],
    stopAfter: false,
    activeSince: null,
  };
}

export interface RuleSeedLike {
  accountId: string;
  senderName: string;
  senderAddress: string;
}

export function seedRule(seed: RuleSeedLike, id: string = newRuleId()): Rule {
  const address = seed.senderAddress.trim();
  const sender = seed.senderName.trim() || address;
  return {
    ...newRule(id),
    // A sender's name is the message's to choose: the rule's name keeps the editor's limit.
    name: cutName(fill(S.seedName, { sender })),
    accounts: [seed.accountId],
    conditions: [
      address !== ""
        ? { field: "from", operator: "is", value: address }
        : { field: "from", operator: "contains", value: seed.senderName },
    ],
  };
}

export function duplicateRule(rule: Rule, id: string = newRuleId()): Rule {
  return { ...structuredClone(rule), id, name: rule.name + S.copy, enabled: false, activeSince: null };
}

export function swapRules(rules: Rule[], index: number, delta: -1 | 1): Rule[] | null {
  const other = index + delta;
  if (index < 0 || other < 0 || other >= rules.length) return null;
  const next = [...rules];
  const a = next[index];
  const b = next[other];
  if (!a || !b) return null;
  next[index] = b;
  next[other] = a;
  return next;
}

export interface FolderLike {
  accountId: string;
  path: string;
  label: string;
  role: string;
  selectable: boolean;
}

export interface FolderChoice {
  path: string;
  label: string;
}

// The moveTo targets: the selectable folders of the concerned accounts, the inbox aside, one per
// path (the first met), named after their account when the rule concerns several.
export function folderChoices(
  folders: readonly FolderLike[],
  concerned: readonly string[],
  accountName: (id: string) => string,
): FolderChoice[] {
  const seen = new Set<string>();
  const out: FolderChoice[] = [];
  for (const f of folders) {
    if (!f.selectable || f.path === "" || f.role === "inbox" || !concerned.includes(f.accountId)) continue;
    if (seen.has(f.path)) continue;
    seen.add(f.path);
    out.push({ path: f.path, label: concerned.length > 1 ? `${f.label} (${accountName(f.accountId)})` : f.label });
  }
  return out;
}

// The accounts a rule concerns: its list, or every account when the list is empty.
export function concernedAccounts(rule: Pick<Rule, "accounts">, accountIds: readonly string[]): string[] {
  return rule.accounts.length === 0 ? [...accountIds] : accountIds.filter((id) => rule.accounts.includes(id));
}
