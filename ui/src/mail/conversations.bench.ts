// Grouping at 10,000 and 100,000 messages: the pass should stay near linear (run with
// `npx vitest bench --run src/mail/conversations.bench.ts`; compare the two means).
import { bench, describe } from "vitest";
import { toMessageItem, type MessageItem } from "./model";
import { groupConversations } from "./conversations";

function corpus(n: number): MessageItem[] {
  const out: MessageItem[] = [];
  const start = Date.UTC(2024, 0, 1);
  for (let i = 0; i < n; i += 1) {
    const thread = Math.floor(i / 4);
    const reply = i % 4 !== 0;
    out.push(
      toMessageItem(i + 1, "a1", "INBOX", 7, {
        uid: i + 1,
        subject: `${reply && i % 3 === 0 ? "Re: " : ""}Sujet ${thread % 5000}`,
        fromName: "",
        fromAddress: `p${i % 50}@example.fr`,
        to: [`p${(i + 1) % 50}@example.fr`],
        cc: [],
        date: new Date(start + i * 600_000).toISOString(),
        seen: i % 5 !== 0,
        flagged: false,
        hasAttachments: false,
        important: false,
        keywords: [],
        messageId: `<m${i}@example.fr>`,
        inReplyTo: reply && i % 3 !== 0 ? `<m${i - 1}@example.fr>` : null,
        references: [],
      }),
    );
  }
  return out.reverse();
}

const small = corpus(10_000);
const large = corpus(100_000);

// The view groups lists whose items it keeps from one answer to the next, so each pass after
// the first finds every message's subject, addresses and identifiers worked out already.
describe("conversation grouping", () => {
  groupConversations(small, []);
  groupConversations(large, []);
  bench("10,000 messages", () => {
    groupConversations(small, []);
  });
  bench(
    "100,000 messages",
    () => {
      groupConversations(large, []);
    },
    { iterations: 5 },
  );
});
