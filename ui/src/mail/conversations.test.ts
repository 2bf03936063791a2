// Conversation grouping: identifiers, the subject fallback, companions, order and ids.
import { describe, expect, it } from "vitest";
import { item } from "../test/mailFixtures";
import {
  addressesOf,
  dateOrder,
  groupConversations,
  hasReplyHeaders,
  normaliseSubject,
  startsWithReplyPrefix,
  subjectIsEmpty,
  subjectJoins,
  subjectKey,
} from "./conversations";
import type { MessageItem } from "./model";
import { messageRows } from "./rows";

const ids = (list: ReturnType<typeof groupConversations>) => list.map((c) => c.messages.map((m) => m.subject));

describe("subjects", () => {
  it.each([
    ["Tr: Re: AW: Budget", "budget"],
    ["budget", "budget"],
    ["RE: [Équipe] Budget", "budget"],
    ["[Liste] Re[2]: Fwd : Compte  rendu", "compte rendu"],
    ["Réf： Projet", "projet"],
    ["Revue de presse", "revue de presse"],
    ["Re:\tCafe\u0301  ÉTÉ ", "café été"],
    ["İSTANBUL", "i\u0307stanbul"],
  ])("%s normalises to %s", (subject, want) => {
    expect(normaliseSubject(subject)).toBe(want);
  });

  it.each([
    ["RE: [Équipe] Budget", true],
    ["[Équipe] Re: Budget", true],
    ["Budget", false],
    ["Revue", false],
  ])("%s starts with a reply prefix: %s", (subject, want) => {
    expect(startsWithReplyPrefix(subject)).toBe(want);
  });
});

describe("addresses", () => {
  // Each entry read on its own finds what the whole line read at once finds.
  const joined = (entries: string[]) => [
    ...new Set(
      entries
        .join(" ")
        .toLowerCase()
        .match(/[^\s<>"',;]+@[^\s<>"',;]+/g) ?? [],
    ),
  ];
  it.each([
    [["Zoé@Example.fr", "moi@example.fr", "zoe@example.fr"]],
    [["Zoé Martin <zoe@example.fr>", "a@b; c@d", '"x@y" <x@y>']],
    [["@nobody", "trailing@", "a@@", "@@", "", "plain"]],
    [["a@b@c", "x@y,z@w"]],
  ])("%j", (entries) => {
    const m = item({ fromAddress: entries[0] ?? "", to: entries.slice(1) });
    expect(addressesOf(m)).toEqual(joined(entries));
  });
});

describe("grouping", () => {
  it("joins by identifiers within an account only, and names the conversation after its oldest member", () => {
    const first = item({ subject: "Budget", messageId: "<a@x>", date: "2026-12-01T10:00:00Z" });
    const reply = item({ subject: "Re: Budget", messageId: "<b@x>", inReplyTo: "<a@x>", date: "2026-12-02T10:00:00Z" });
    const other = item({ accountId: "a2", subject: "Budget", messageId: "<a@x>", date: "2026-12-03T10:00:00Z" });
    const result = groupConversations([other, reply, first], []);
    expect(ids(result)).toEqual([["Budget"], ["Re: Budget", "Budget"]]);
    expect(result[1]?.id).toBe("a1|<a@x>");
    expect(result[1]?.latest).toBe(reply);
  });

  it.each([
    ["<a@x>", "<a@x>", true],
    ["<a@x>", "<A@X>", true],
    ["<a@x>", " <a@x>\t", true],
    ["<é@x>", "<É@X>", true],
    ["abc", "ABC", true],
    ["<a@x>", "<a@y>", false],
    ["ab", "ab", false],
    ["é1", "é1", false],
  ])("joins %j and %j as one identifier: %s", (a, b, joins) => {
    // Each form as the original's Message-ID and as the reply's In-Reply-To or References.
    for (const [mine, theirs] of [
      [a, b],
      [b, a],
    ] as const)
      for (const header of ["inReplyTo", "references"] as const) {
        const first = item({ messageId: mine, date: "2026-12-01T10:00:00Z" });
        const reply = item({
          messageId: "<r@x>",
          [header]: header === "references" ? ["<z@x>", theirs] : theirs,
          date: "2026-12-02T10:00:00Z",
        });
        expect(groupConversations([reply, first], []).length).toBe(joins ? 1 : 2);
      }
  });

  it.each([
    {
      name: "a reply without headers joins by subject and address",
      prefix: "RE: [Équipe] Budget",
      days: 30,
      shared: true,
      joins: true,
    },
    { name: "not when more than 30 days apart", prefix: "RE: [Équipe] Budget", days: 31, shared: true, joins: false },
    { name: "not without an address in common", prefix: "RE: Budget", days: 2, shared: false, joins: false },
    { name: "never without a reply prefix", prefix: "Budget", days: 2, shared: true, joins: false },
  ])("$name", ({ prefix, days, shared, joins }) => {
    const first = item({
      subject: "Budget",
      fromAddress: "zoe@example.fr",
      to: ["moi@example.fr"],
      date: "2026-11-01T10:00:00Z",
    });
    const later = new Date(Date.parse("2026-11-01T10:00:00Z") + days * 86_400_000 - 60_000).toISOString();
    const reply = item({
      subject: prefix,
      fromAddress: shared ? "moi@example.fr" : "autre@example.fr",
      to: shared ? ["Zoé <zoe@example.fr>"] : ["tiers@example.fr"],
      date: later,
    });
    expect(groupConversations([reply, first], []).length).toBe(joins ? 1 : 2);
  });

  it("takes sent companions into conversations without showing sent-only ones, once each", () => {
    const received = item({ subject: "Budget", messageId: "<a@x>", date: "2026-12-01T10:00:00Z" });
    const sent = item({
      path: "Sent",
      subject: "Re: Budget",
      messageId: "<s@x>",
      references: ["<a@x>"],
      date: "2026-12-02T10:00:00Z",
    });
    const alone = item({ path: "Sent", subject: "Autre", messageId: "<t@x>", date: "2026-12-03T10:00:00Z" });
    const inbox = groupConversations([received], [sent, alone]);
    expect(ids(inbox)).toEqual([["Re: Budget", "Budget"]]);
    expect(inbox[0]?.messages[0]).toBe(sent);
    // The Sent folder shown: its messages are listed once each.
    const sentView = groupConversations([alone, sent], [sent, alone]);
    expect(sentView.map((c) => c.messages.length)).toEqual([1, 1]);
  });

  it("keeps the list's order for conversations whose newest messages share a date", () => {
    const date = "2026-12-01T10:00:00Z";
    const a = item({ subject: "Un", date });
    const b = item({ subject: "Deux", date });
    expect(ids(groupConversations([b, a], []))).toEqual([["Deux"], ["Un"]]);
    expect(ids(groupConversations([a, b], []))).toEqual([["Un"], ["Deux"]]);
  });

  it("draws a lone message as a plain row, a conversation as its head and, expanded, its members", () => {
    const original = item({ subject: "Fil", messageId: "<f@x>", seen: false, date: "2026-12-01T10:00:00Z" });
    const lone = item({ subject: "Seul", seen: false, date: "2026-12-02T10:00:00Z" });
    const reply = item({ subject: "Re: Fil", inReplyTo: "<f@x>", date: "2026-12-03T10:00:00Z" });
    const list = [reply, lone, original];
    const conversation = groupConversations(list, [])[0]?.id ?? "";
    const rows = (threading: boolean, expanded: string[] = []) =>
      messageRows(list, [], threading, new Set(expanded)).map((r) => [
        r.kind,
        r.key,
        r.message.subject,
        r.head,
        r.nested,
        r.unread,
        r.conversation?.id,
      ]);
    const loneRow = ["message", `m${lone.id}`, "Seul", false, false, true, undefined];
    expect(rows(true)).toEqual([["message", `c${conversation}`, "Re: Fil", true, false, true, conversation], loneRow]);
    expect(rows(true, [conversation])).toEqual([
      ["message", `c${conversation}`, "Re: Fil", true, false, true, conversation],
      ["message", `n${conversation}|${original.id}`, "Fil", false, true, true, conversation],
      loneRow,
    ]);
    expect(rows(false)).toEqual([
      ["message", `m${reply.id}`, "Re: Fil", false, false, false, undefined],
      loneRow,
      ["message", `m${original.id}`, "Fil", false, false, true, undefined],
    ]);
  });

  it("counts unread members", () => {
    const a = item({ messageId: "<a@x>", seen: false, date: "2026-12-01T10:00:00Z" });
    const b = item({ inReplyTo: "<a@x>", seen: false, date: "2026-12-02T10:00:00Z" });
    const c = item({ references: ["<a@x>"], date: "2026-12-03T10:00:00Z" });
    expect(groupConversations([c, b, a], [])[0]?.unreadCount).toBe(2);
  });
});

// The reference walks read the dates from the texts, as the general parser does.
const timeOf = (m: MessageItem) => {
  const t = Date.parse(m.receivedAt);
  return Number.isNaN(t) ? 0 : t;
};

const plainDateOrder = (all: readonly MessageItem[]) =>
  all.map((_, i) => i).sort((a, b) => timeOf(all[a] as MessageItem) - timeOf(all[b] as MessageItem) || a - b);

// Step 3 written as a plain walk over each subject's list, to check the indexed form against.
function walkJoins(all: readonly MessageItem[]): Array<[number, number]> {
  const joins: Array<[number, number]> = [];
  const lists = new Map<string, number[]>();
  for (const i of plainDateOrder(all)) {
    const m = all[i] as MessageItem;
    if (subjectIsEmpty(m)) continue;
    const key = subjectKey(m);
    const list = lists.get(key) ?? [];
    if (!hasReplyHeaders(m) && startsWithReplyPrefix(m.subject)) {
      const mine = new Set(addressesOf(m));
      for (let k = list.length - 1; k >= 0; k -= 1) {
        const other = all[list[k] ?? 0] as MessageItem;
        const a = timeOf(m);
        const b = timeOf(other);
        if (a !== 0 && b !== 0 && Math.abs(a - b) > 30 * 86_400_000) break;
        if (addressesOf(other).some((x) => mine.has(x))) {
          joins.push([list[k] ?? 0, i]);
          break;
        }
      }
    }
    list.push(i);
    lists.set(key, list);
  }
  return joins;
}

describe("indexed subject fallback", () => {
  it.each([1, 2, 3, 4, 5])("gives the walk's joins on generated corpus %i", (seed) => {
    let state = seed * 7919;
    const rand = (n: number) => {
      state = (state * 1103515245 + 12345) % 2 ** 31;
      return state % n;
    };
    const people = ["zoe@x.fr", "paul@x.fr", "lina@x.fr", "moi@x.fr", "max@x.fr"];
    const subjects = ["Budget", "Réunion", "Congés", "Projet", ""];
    const prefixes = ["", "Re: ", "RE: [Liste] ", "Tr: ", "Fwd: Re: "];
    const corpus = Array.from({ length: 600 }, () =>
      item({
        accountId: rand(4) === 0 ? "a2" : "a1",
        subject: `${prefixes[rand(5)]}${subjects[rand(5)]}`,
        fromAddress: people[rand(5)] ?? "",
        to: [people[rand(5)] ?? ""],
        cc: rand(3) === 0 ? [people[rand(5)] ?? ""] : [],
        messageId: rand(5) === 0 ? null : `<g${rand(100000)}@x>`,
        inReplyTo: rand(6) === 0 ? `<g${rand(100000)}@x>` : null,
        // Some unparsable dates, many ties, a spread of about four months.
        date:
          rand(15) === 0
            ? ""
            : new Date(Date.UTC(2026, 7, 1) + rand(120) * 86_400_000 + rand(3) * 3_600_000).toISOString(),
      }),
    );
    const sorted = (pairs: Array<[number, number]>) => pairs.map((p) => p.join("-")).sort();
    const walk = walkJoins(corpus);
    expect(walk.length).toBeGreaterThan(10);
    expect(sorted(subjectJoins(corpus))).toEqual(sorted(walk));
  });
});

// The whole pass written plainly after its rules (maps, sorts, the walk above), to check the
// indexed and presorted forms against: same conversations, members, order and ids.
function plainGroups(list: readonly MessageItem[], companions: readonly MessageItem[]) {
  const all = [...list, ...companions];
  const parent = all.map((_, i) => i);
  const find = (i: number): number => (parent[i] === i ? i : (parent[i] = find(parent[i] ?? i)));
  const union = (a: number, b: number) => {
    const [x, y] = [find(a), find(b)];
    if (x !== y) parent[Math.max(x, y)] = Math.min(x, y);
  };
  const owner = new Map<string, number>();
  all.forEach((m, i) => {
    for (const v of [m.messageId, m.inReplyTo, ...m.references]) {
      const id = v.trim().toLowerCase();
      if (id.length <= 2) continue;
      const key = `${m.accountId} ${id}`;
      const first = owner.get(key);
      if (first === undefined) owner.set(key, i);
      else union(first, i);
    }
  });
  for (const [a, b] of walkJoins(all)) union(a, b);
  const sets = new Map<number, number[]>();
  all.forEach((_, i) => sets.set(find(i), [...(sets.get(find(i)) ?? []), i]));
  const groups = [...sets.values()]
    .filter((ps) => ps.some((p) => p < list.length))
    .map((ps) => {
      const taken = new Set<string>();
      const members = ps.filter((p) => {
        const id = (all[p] as MessageItem).messageId.trim().toLowerCase();
        if (id.length <= 2) return true;
        if (taken.has(id)) return false;
        taken.add(id);
        return true;
      });
      const t = (p: number) => timeOf(all[p] as MessageItem);
      members.sort((a, b) => t(b) - t(a) || a - b);
      const oldest = [...members].sort((a, b) => t(a) - t(b) || a - b)[0] ?? 0;
      const o = all[oldest] as MessageItem;
      return {
        id: `${o.accountId}|${o.messageId ? o.messageId : `#${o.id}`}`,
        members: members.map((p) => (all[p] as MessageItem).id),
        newest: t(members[0] ?? 0),
        first: Math.min(...ps.filter((p) => p < list.length)),
      };
    });
  groups.sort((a, b) => b.newest - a.newest || a.first - b.first);
  return groups.map(({ id, members }) => ({ id, members }));
}

describe("grouping of long lists", () => {
  it.each([1, 2, 3, 4])("gives the plain pass's conversations on a generated list newest first, %i", (seed) => {
    let state = seed * 104_729;
    const rand = (n: number) => {
      state = (state * 1103515245 + 12345) % 2 ** 31;
      return state % n;
    };
    const people = ["zoe@x.fr", "paul@x.fr", "lina@x.fr", "moi@x.fr"];
    const make = (path: string, k: number) =>
      item({
        path,
        accountId: rand(5) === 0 ? "a2" : "a1",
        subject: `${["", "Re: ", "Tr : ", "RE: [Liste] "][rand(4)]}${["Budget", "Réunion", "Projet", "Congés"][rand(4)]}`,
        fromAddress: people[rand(4)] ?? "",
        to: [people[rand(4)] ?? ""],
        messageId: rand(8) === 0 ? null : `<g${rand(3000)}@x>`,
        inReplyTo: rand(6) === 0 ? `<G${rand(3000)}@X>` : null,
        references: rand(4) === 0 ? [` <g${rand(3000)}@x> `, "<>"] : [],
        // Many ties, some unparsable dates, other time zones.
        date:
          rand(20) === 0
            ? ""
            : new Date(Date.UTC(2026, 5, 1) + rand(40) * 86_400_000 + rand(2) * 3_600_000 + k * 1000)
                .toISOString()
                .replace(/\.\d+Z$/, rand(2) ? "Z" : "+00:00"),
      });
    const byDate = (a: MessageItem, b: MessageItem) =>
      a.receivedAt < b.receivedAt ? 1 : a.receivedAt > b.receivedAt ? -1 : 0;
    const list = Array.from({ length: 3000 }, (_, k) => make("INBOX", k % 3)).sort(byDate);
    const sent = Array.from({ length: 400 }, (_, k) => make("Sent", k % 3));
    // Some companions are listed too (a Sent folder shown within a unified view), some are newer.
    const companions = [...sent, ...list.slice(0, 200).filter((_, k) => k % 7 === 0)].sort(byDate);
    const got = groupConversations(list, companions).map((c) => ({ id: c.id, members: c.messages.map((m) => m.id) }));
    expect(dateOrder([...list, ...companions], undefined, list.length)).toEqual(
      plainDateOrder([...list, ...companions]),
    );
    expect(got).toEqual(plainGroups(list, companions));
    expect(got.some((c) => c.members.length > 2)).toBe(true);
    // Unsorted, the same as sorted by the plain pass.
    const shuffled = [...list].sort(() => rand(3) - 1);
    expect(groupConversations(shuffled, []).map((c) => ({ id: c.id, members: c.messages.map((m) => m.id) }))).toEqual(
      plainGroups(shuffled, []),
    );
  });
});
