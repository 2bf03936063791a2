// The agenda in the real window against Radicale, in Paris time: an event put on the server
// shows in its week; an event created, changed and deleted in the view is so on the server; a
// time that the change to summer time skips is refused by the back end; a new title for one
// occurrence of a weekly event leaves the series where it was; the page and the back end agree
// on the time zone.
process.env.TZ = "Europe/Paris";

import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { davClient, until } from "./lib/dav.mjs";
import { clickByName, findByName, invoke, launchApp, pageReady, waitFor } from "./lib/harness.mjs";
import { addAccount, claimUser, peersEnv, readPeers } from "./lib/mail.mjs";
import { ELEMENT_KEY } from "./lib/webdriver.mjs";

const ctx = {};
const Delete = "\uE017";
const ArrowLeft = "\uE012";
const ArrowRight = "\uE014";

const pad = (n) => String(n).padStart(2, "0");
const today = new Date();
const monday = new Date(today.getFullYear(), today.getMonth(), today.getDate() - ((today.getDay() + 6) % 7));
const dayOfWeek = (offset) => new Date(monday.getFullYear(), monday.getMonth(), monday.getDate() + offset);
const icalDate = (d) => `${d.getFullYear()}${pad(d.getMonth() + 1)}${pad(d.getDate())}`;
const isoDay = (d) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
const at = (d, h, m = 0) => new Date(d.getFullYear(), d.getMonth(), d.getDate(), h, m);
const utcText = (d) => d.toISOString().replace(/[-:]/g, "").replace(/\.\d{3}/, "");

// The ISO week number: the week of its Thursday, counted from the week of 4 January.
function isoWeek(d) {
  const thursday = new Date(Date.UTC(d.getFullYear(), d.getMonth(), d.getDate() - ((d.getDay() + 6) % 7) + 3));
  const jan4 = new Date(Date.UTC(thursday.getUTCFullYear(), 0, 4));
  const firstThursday = new Date(jan4.getTime() + (3 - ((jan4.getUTCDay() + 6) % 7)) * 86_400_000);
  return 1 + Math.round((thursday - firstThursday) / (7 * 86_400_000));
}

const calendarPath = () => `/${ctx.user.name}/calendar/`;

const serverEvents = () => ctx.dav.objects(calendarPath(), "ics");

const serverEvent = async (title) => (await serverEvents()).find((e) => e.body.includes(`SUMMARY:${title}\r\n`));

const vevent = (uid, lines) => [
  "BEGIN:VCALENDAR",
  "VERSION:2.0",
  "PRODID:-//e2e//FR",
  "BEGIN:VEVENT",
  `UID:${uid}`,
  "DTSTAMP:20260101T000000Z",
  ...lines,
  "END:VEVENT",
  "END:VCALENDAR",
];

// The drawn block or chip of an event, as WebDriver's element id.
const BLOCK = `return [...document.querySelectorAll(".agenda-block, .agenda-chip")].find((b) =>
  (b.querySelector(".agenda-block-title")?.textContent ?? b.textContent) === arguments[0] &&
  (!arguments[1] || b.closest("[data-day]")?.dataset.day === arguments[1])) || null;`;
async function block(session, title, day) {
  return Object.values(await waitFor(session, BLOCK, [title, day ?? null]))[0];
}
const gone = (session, title) =>
  waitFor(
    session,
    `return ![...document.querySelectorAll(".agenda-block, .agenda-chip")].some((b) =>
      (b.querySelector(".agenda-block-title")?.textContent ?? b.textContent) === arguments[0]);`,
    [title],
  );
const toast = (session, text) => waitFor(session, `return document.querySelector(".kit-toast")?.textContent === arguments[0];`, [text]);
// A save ends when the editor closes: its refresh has run and the selection is cleared.
async function saved(session) {
  await waitFor(session, `return !document.querySelector(".agenda-form");`);
  await toast(session, "Événement enregistré sur le serveur.");
}

// Sets a field the way typing would, date and time fields included.
async function setField(session, label, value) {
  const field = await findByName(session, label, "textbox");
  await session.execute(
    `const [el, value] = arguments;
     Object.getOwnPropertyDescriptor(el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype, "value").set.call(el, value);
     el.dispatchEvent(new Event("input", { bubbles: true }));`,
    [{ [ELEMENT_KEY]: field }, value],
  );
}

async function confirmDelete(session, title) {
  await findByName(session, `Supprimer « ${title} » ?`);
  const button = await waitFor(session, `return document.querySelector("[role=alertdialog] .kit-button-danger");`);
  await session.click(Object.values(button)[0]);
}

before(async () => {
  ctx.peers = await readPeers();
  ctx.user = claimUser(ctx.peers);
  ctx.dav = davClient(ctx.peers, ctx.user);
  ctx.seededStart = at(dayOfWeek(2), 10);
  await ctx.dav.seed(
    `${calendarPath()}seed.ics`,
    vevent("seed@e2e", [`DTSTART:${utcText(ctx.seededStart)}`, `DTEND:${utcText(at(dayOfWeek(2), 11))}`, "SUMMARY:Réunion des professeurs"]),
  );
  ctx.seriesFirst = dayOfWeek(-14);
  await ctx.dav.seed(
    `${calendarPath()}weekly.ics`,
    vevent("weekly@e2e", [
      `DTSTART;TZID=Europe/Paris:${icalDate(ctx.seriesFirst)}T080000`,
      `DTEND;TZID=Europe/Paris:${icalDate(ctx.seriesFirst)}T090000`,
      "RRULE:FREQ=WEEKLY;COUNT=5",
      "SUMMARY:Cours hebdo",
    ]),
  );

  ctx.app = await launchApp({ env: { ...peersEnv(ctx.peers), TZ: "Europe/Paris" } });
  const session = (ctx.session = ctx.app.session);
  await pageReady(session);
  await session.execute(`localStorage.setItem("mervok.desktop.view", JSON.stringify("agenda"));`);
  ctx.account = await addAccount(session, ctx.peers, ctx.user, "Compte de test", { caldav: true });
});

after(() => ctx.app?.close());

test("an event put on the server shows in its week", async () => {
  const { session } = ctx;
  await block(session, "Réunion des professeurs", isoDay(dayOfWeek(2)));
  await findByName(session, `Semaine ${isoWeek(today)}`);
});

test("the page and the back end read local time in the same zone", async () => {
  const { session } = ctx;
  assert.equal(await session.execute("return Intl.DateTimeFormat().resolvedOptions().timeZone;"), "Europe/Paris");
  const start = new Date(monday).toISOString();
  const end = new Date(dayOfWeek(7)).toISOString();
  const cached = await invoke(session, "dav_cached", { accountId: ctx.account.id, start, end });
  assert.ok(cached.ok, JSON.stringify(cached.error));
  const seeded = cached.value.events.find((e) => e.title === "Réunion des professeurs");
  // The back end's local wall-clock time of the instant, as the page writes it in its own zone.
  const pageLocal = await session.execute(
    `const d = new Date(arguments[0]); const p = (n) => String(n).padStart(2, "0");
     return d.getFullYear() + "-" + p(d.getMonth() + 1) + "-" + p(d.getDate()) + "T" + p(d.getHours()) + ":" + p(d.getMinutes());`,
    [ctx.seededStart.toISOString()],
  );
  assert.equal(seeded?.occurrenceStart, pageLocal);
  assert.equal(pageLocal, `${isoDay(dayOfWeek(2))}T10:00`);
});

test("an event created, changed and deleted in the view is so on the server", async () => {
  const { session } = ctx;
  const day = isoDay(dayOfWeek(3));
  await clickByName(session, "Nouvel événement", "button");
  await setField(session, "Titre", "Conseil de classe");
  await setField(session, "Début", `${day}T14:00`);
  await setField(session, "Fin", `${day}T15:30`);
  await setField(session, "Lieu", "Salle 12");
  await clickByName(session, "Enregistrer", "button");
  await saved(session);
  const created = await until("the new event", () => serverEvent("Conseil de classe"));
  assert.match(created.body, /LOCATION:Salle 12\r\n/);
  assert.match(created.body, new RegExp(`DTSTART:${utcText(at(dayOfWeek(3), 14))}\\r\\n`));

  await session.click(await block(session, "Conseil de classe", day));
  await clickByName(session, "Modifier", "button");
  await setField(session, "Titre", "Conseil de classe (3e B)");
  await clickByName(session, "Enregistrer", "button");
  await saved(session);
  const changed = await until("the new title", () => serverEvent("Conseil de classe (3e B)"));
  assert.equal(changed.href, created.href);

  await session.click(await block(session, "Conseil de classe (3e B)", day));
  await session.pressChord(Delete);
  await confirmDelete(session, "Conseil de classe (3e B)");
  await toast(session, "« Conseil de classe (3e B) » supprimé.");
  await until("the event gone", async () => !(await serverEvents()).some((e) => e.href === created.href));
  await gone(session, "Conseil de classe (3e B)");
});

test("a time skipped by the change to summer time is refused with the back end's words", async () => {
  const { session } = ctx;
  // The last Sunday of next March, when Paris skips from 02:00 to 03:00.
  const year = today.getMonth() < 2 ? today.getFullYear() : today.getFullYear() + 1;
  const march31 = new Date(year, 2, 31);
  const sunday = new Date(year, 2, 31 - march31.getDay());
  await clickByName(session, "Nouvel événement", "button");
  await setField(session, "Titre", "Veille de nuit");
  await setField(session, "Début", `${isoDay(sunday)}T02:30`);
  await setField(session, "Fin", `${isoDay(sunday)}T04:00`);
  await clickByName(session, "Enregistrer", "button");
  await toast(session, "Le début tombe dans une heure inexistante ou ambiguë du fait du changement d’heure.");
  // The editor stays open with what was typed.
  assert.equal(await session.execute(`return document.querySelector(".agenda-form input")?.value;`), "Veille de nuit");
  await clickByName(session, "Annuler", "button");
  assert.equal(await serverEvent("Veille de nuit"), undefined);
});

test("a new title for a later occurrence of a weekly event leaves the series in place", async () => {
  const { session } = ctx;
  const day = isoDay(dayOfWeek(0));
  await session.click(await block(session, "Cours hebdo", day));
  await clickByName(session, "Modifier", "button");
  await setField(session, "Titre", "Cours hebdo (salle 4)");
  await clickByName(session, "Enregistrer", "button");
  await saved(session);
  const stored = await until("the new title", () => serverEvent("Cours hebdo (salle 4)"));
  assert.match(stored.body, new RegExp(`DTSTART;TZID=Europe/Paris:${icalDate(ctx.seriesFirst)}T080000\\r\\n`));
  assert.match(stored.body, /RRULE:FREQ=WEEKLY;COUNT=5\r\n/);

  // The week before still has its occurrence on its Monday at 08:00.
  await session.pressChord(ArrowLeft);
  await block(session, "Cours hebdo (salle 4)", isoDay(dayOfWeek(-7)));
  await session.pressChord(ArrowRight);
  await block(session, "Cours hebdo (salle 4)", day);
});
