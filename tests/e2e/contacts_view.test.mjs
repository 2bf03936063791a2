// The contacts view in the real program against the test peers' Radicale: a card seeded on
// the server listed under its letter, an address deleted without relabelling the other one,
// a contact created, a server group's members and name changed, a local copy published, then
// a contact deleted from the keyboard and a server group deleted, each read back from the server.
import assert from "node:assert/strict";
import { test } from "node:test";
import { davClient } from "./lib/dav.mjs";
import { clickByName, findByName, Keys, useApp, waitFor } from "./lib/harness.mjs";
import { addAccount } from "./lib/mail.mjs";
import { claimUser, peers } from "./lib/peers.mjs";
import { ELEMENT_KEY } from "./lib/webdriver.mjs";

const ctx = useApp({ keyring: true, env: { SSL_CERT_FILE: peers.caFile } });
const user = claimUser();
const server = davClient(peers, user);
const book = `/${user.name}/contacts/`;

const put = (name, lines) => server.seed(book + name, lines);

// Every card of the address book, unfolded, as the server now stores them.
const cards = async () => (await server.objects(book, "vcf")).map((card) => card.body.replace(/\r?\n[ \t]/g, ""));

const cardWith = async (needle) => (await cards()).find((c) => c.includes(needle));

// Confirms the open question; the card behind it has a button of the same name.
async function confirm(title) {
  await waitFor(
    ctx.session,
    `const d = document.querySelector('[role=alertdialog]');
     const b = d && d.textContent.includes(arguments[0]) && [...d.querySelectorAll('button')].find((x) => x.textContent === 'Supprimer');
     if (b) b.click();
     return Boolean(b);`,
    [title],
  );
}

// Sets a field's value the way typing does, so the page's own state follows.
async function setField(label, value) {
  const el = await findByName(ctx.session, label, "textbox");
  await ctx.session.execute(
    `const el = arguments[0];
     const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
     Object.getOwnPropertyDescriptor(proto, "value").set.call(el, arguments[1]);
     el.dispatchEvent(new Event("input", { bubbles: true }));`,
    [{ [ELEMENT_KEY]: el }, value],
  );
}

async function menuOf(name) {
  const button = await findByName(ctx.session, name, "button");
  await ctx.session.execute("arguments[0].focus();", [{ [ELEMENT_KEY]: button }]);
  await ctx.session.pressChord(Keys.Shift, Keys.F10);
}

// Waits for the toast, then for it to go, so that the next one of the same text is a new one.
async function toast(text) {
  await waitFor(ctx.session, "return document.querySelector('.kit-toast')?.textContent === arguments[0];", [text], 60_000);
  await waitFor(ctx.session, "return !document.querySelector('.kit-toast');");
}

test("contacts and groups written in the view are on the server", async () => {
  await put("dupont.vcf", [
    "BEGIN:VCARD",
    "VERSION:3.0",
    "UID:dupont-uid",
    "N:dupont;Éric;;;",
    "FN:Éric Dupont",
    "EMAIL;TYPE=INTERNET,WORK,pref:eric@bureau.fr",
    "EMAIL;TYPE=INTERNET,HOME:eric@maison.fr",
    "END:VCARD",
  ]);
  await put("famille.vcf", ["BEGIN:VCARD", "VERSION:4.0", "UID:famille-uid", "KIND:group", "FN:Famille", "MEMBER:urn:uuid:dupont-uid", "END:VCARD"]);

  await addAccount(ctx.session, peers, user, "Carnet", { email: `${user.name}@example.org`, carddav: true });
  await ctx.session.pressChord(Keys.Control, "3");

  // Listed by its last name in capitals under D, with the card's labels translated.
  await findByName(ctx.session, "DUPONT Éric", undefined, 60_000);
  assert.ok(await waitFor(ctx.session, "return [...document.querySelectorAll('.contacts-heading')].some((h) => h.textContent === 'D');"));
  await clickByName(ctx.session, "DUPONT Éric");
  await findByName(ctx.session, "Travail");
  await findByName(ctx.session, "Domicile");

  // Deleting the work address leaves the home address a home address.
  await clickByName(ctx.session, "Modifier", "button");
  await setField("Adresses (une par ligne)", "eric@maison.fr");
  await clickByName(ctx.session, "Enregistrer", "button");
  await toast("Contact enregistré sur le serveur.");
  const dupont = await cardWith("UID:dupont-uid");
  assert.ok(dupont, "the card is still on the server");
  const emails = dupont.split(/\r?\n/).filter((l) => /^EMAIL/i.test(l));
  assert.equal(emails.length, 1, dupont);
  assert.match(emails[0], /HOME/i);
  assert.doesNotMatch(emails[0], /WORK|pref/i);
  assert.match(emails[0], /:eric@maison\.fr$/);

  // A new contact, read back from the server.
  await clickByName(ctx.session, "Nouveau contact", "button");
  await setField("Prénom", "Anne");
  await setField("Nom", "Martin");
  await setField("Nom affiché", "Anne Martin");
  await setField("Adresses (une par ligne)", "anne@ville.fr");
  await clickByName(ctx.session, "Enregistrer", "button");
  await toast("Contact enregistré sur le serveur.");
  const anne = await cardWith("FN:Anne Martin");
  assert.ok(anne, "the new card is on the server");
  assert.match(anne, /EMAIL[^:]*:anne@ville\.fr/);
  await findByName(ctx.session, "MARTIN Anne");
  const anneUid = /UID:(.+)/.exec(anne)[1].trim();

  // The server group gets Anne and a new name.
  await menuOf("Famille1");
  await clickByName(ctx.session, "Gérer les membres…", "menuitem");
  await setField("Nom du groupe", "Famille proche");
  await clickByName(ctx.session, "MARTIN Anne anne@ville.fr", "checkbox");
  await clickByName(ctx.session, "Enregistrer · 2", "button");
  await toast("Groupe enregistré et vérifié sur le serveur.");
  const famille = await cardWith("FN:Famille proche");
  assert.ok(famille, "the group is renamed on the server");
  assert.match(famille, /MEMBER:urn:uuid:dupont-uid/);
  assert.ok(famille.includes(`MEMBER:urn:uuid:${anneUid}`), famille);

  // A local copy, published to the book and read back there.
  await menuOf("Famille proche2");
  await clickByName(ctx.session, "Dupliquer", "menuitem");
  await toast("Groupe « Famille proche (copie) » créé sur cet ordinateur.");
  await menuOf("Famille proche (copie)2");
  await clickByName(ctx.session, "Publier sur le serveur…", "menuitem");
  await findByName(ctx.session, "2 membre(s) seront enregistrés dans le groupe du serveur.");
  await clickByName(ctx.session, "Publier", "button");
  await toast("Groupe « Famille proche (copie) » publié et vérifié sur le serveur. Le groupe local est conservé.");
  const copy = await cardWith("FN:Famille proche (copie)");
  assert.ok(copy, "the published group is on the server");
  assert.match(copy, /KIND:group/i);
  assert.match(copy, /MEMBER:urn:uuid:dupont-uid/);
  await menuOf("Famille proche (copie)2");
  await waitFor(
    ctx.session,
    "return [...document.querySelectorAll('[role=menuitem][aria-disabled=true]')].some((i) => i.textContent.startsWith(arguments[0]));",
    ["Publié sur le serveur (« Famille proche (copie) »)"],
  );
  await ctx.session.pressChord(Keys.Escape);

  // Anne's card deleted from the keyboard: selected, then Delete.
  await clickByName(ctx.session, "MARTIN Anne");
  await ctx.session.pressChord(Keys.Delete);
  await confirm("Supprimer « Anne Martin » ?");
  await toast("« Anne Martin » supprimé.");
  assert.equal(await cardWith("FN:Anne Martin"), undefined, "the card is gone from the server");
  assert.ok(await cardWith("UID:dupont-uid"), "the other card stays");

  // The renamed server group deleted from its menu.
  // The deleted card's entry may now count as unresolved: found by the start of its name.
  await waitFor(
    ctx.session,
    `const b = [...document.querySelectorAll('.contacts-group-button')].find((x) => /^Famille proche( ·|$)/.test(x.querySelector('.contacts-group-name')?.textContent ?? ""));
     if (b) b.focus();
     return Boolean(b);`,
  );
  await ctx.session.pressChord(Keys.Shift, Keys.F10);
  await clickByName(ctx.session, "Supprimer…", "menuitem");
  await confirm("Supprimer le groupe « Famille proche » ?");
  await toast("Groupe « Famille proche » supprimé.");
  assert.equal((await cards()).filter((c) => /FN:Famille proche(\r|\n|$)/.test(c)).length, 0, "the group is gone from the server");
  assert.ok(await cardWith("FN:Famille proche (copie)"), "the published copy stays");
});
