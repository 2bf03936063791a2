// Records as the back end answers them, for the component tests.
import type { AccountConfig, WatchStatus } from "../bridge/records";
import type { RuleJobStatus } from "../main/ruleJob";
import accounts from "./fixtures/accounts.json";
import ruleJob from "./fixtures/ruleJob.json";
import watchStatus from "./fixtures/watchStatus.json";

const copy = <T>(value: unknown): T => structuredClone(value) as T;

export const fixtures = {
  accounts: () => copy<AccountConfig[]>(accounts),
  watchStatus: () => copy<WatchStatus[]>(watchStatus),
  ruleJob: (change: Partial<RuleJobStatus> = {}) => ({ ...copy<RuleJobStatus>(ruleJob), ...change }),
};
