// An account's initials in a round badge.
import type { AccountConfig } from "../../bridge/records";

export function initials(name: string): string {
  const words = name
    .trim()
    .split(/[\s@.]+/)
    .filter(Boolean);
  return words
    .slice(0, 2)
    .map((w) => w.charAt(0).toUpperCase())
    .join("");
}

export function AccountAvatar({ account }: { account: Pick<AccountConfig, "displayName" | "email"> }) {
  return (
    <span className="account-avatar" aria-hidden="true">
      {initials(account.displayName || account.email)}
    </span>
  );
}
