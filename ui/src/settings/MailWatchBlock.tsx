// The new-mail check block: the watcher mode and, unless it is manual, each account's status,
// asked again every 3 seconds while the block is on screen.
import { useEffect, useId, useState } from "react";
import { commandApi } from "../bridge/commands";
import type { AccountConfig, WatchStatus } from "../bridge/records";
import { WATCH_MODES, isWatchMode, type WatchMode } from "../main/watchMode";
import { mailWatchTexts as T } from "../texts/settings";
import { watchStatusText } from "./watchStatusText";

export const WATCH_STATUS_POLL_MS = 3000;

export interface MailWatchBlockProps {
  accounts: readonly AccountConfig[];
  mode: WatchMode;
  onModeChange(mode: WatchMode): void;
}

export function MailWatchBlock({ accounts, mode, onModeChange }: MailWatchBlockProps) {
  const [statuses, setStatuses] = useState<WatchStatus[]>([]);
  const selectId = useId();
  const detailId = useId();
  useEffect(() => {
    if (mode === "manual") return;
    let live = true;
    const ask = () => {
      commandApi
        .watchStatus()
        .then((list) => {
          if (live && Array.isArray(list)) setStatuses(list as WatchStatus[]);
        })
        .catch(() => undefined);
    };
    ask();
    const timer = setInterval(ask, WATCH_STATUS_POLL_MS);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [mode]);
  return (
    <section className="settings-block" aria-labelledby={`${selectId}-title`}>
      <h3 id={`${selectId}-title`} className="settings-block-title">
        {T.title}
      </h3>
      <div className="settings-row">
        <div className="settings-row-text">
          <span className="settings-row-label">{T.frequency}</span>
          <span id={detailId} className="kit-muted">
            {T.frequencyDetail}
          </span>
        </div>
        <select
          id={selectId}
          aria-label={T.select}
          aria-describedby={detailId}
          value={mode}
          onChange={(event) => {
            if (isWatchMode(event.target.value)) onModeChange(event.target.value);
          }}
        >
          {WATCH_MODES.map((m) => (
            <option key={m} value={m}>
              {T.modes[m]}
            </option>
          ))}
        </select>
      </div>
      {mode === "manual" ? null : (
        <ul className="settings-watch-list">
          {accounts.map((account) => (
            <li key={account.id} className="settings-row">
              <span className="settings-row-label">{account.displayName}</span>
              <span className="kit-muted">{watchStatusText(statuses.find((s) => s.accountId === account.id))}</span>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
