// The composer window: sender, recipients, subject, body, quote and files; drafts saved by hand
// and automatically; one send per send id; closing and quitting without losing a word.
import { useCallback, useEffect, useMemo, useRef, useState, type DragEvent } from "react";
import { errorCode, errorText, inApp, logError } from "../bridge/bridge";
import { commandApi } from "../bridge/commands";
import type { DavAddressBookLike, DavContact, DavContactGroup } from "../bridge/conversions";
import type { AccountConfig } from "../bridge/records";
import { destroyCurrentWindow, focusCurrentWindow, onWindowCloseRequest, type ComposePrefill } from "../bridge/windows";
import { Dialog } from "../kit/Dialog";
import { Alert, Notice, Toast } from "../kit/Feedback";
import { playSound, type SoundName } from "../prefs/sounds";
import { shortcutLabel } from "../platform";
import { fill } from "../texts/format";
import { composerTexts as T } from "../texts/composer";
import {
  AutosaveTimer,
  base64ToBytes,
  closeDecision,
  containsBlock,
  hasContent,
  MODES,
  outgoingText,
  placeSignature,
  quoteOf,
  referencesFor,
  replyTo,
  sendCheck,
  sizeText,
  systemClock,
  type Clock,
  type MessageDetail,
  type Mode,
} from "./logic";
import { prepareFile, type PreparedFile } from "./files";
import { RecipientField } from "./RecipientField";
import {
  addTyped,
  emptyField,
  FIELDS,
  groupNotices,
  indexFromSnapshots,
  readGroups,
  updateFromBook,
  type DraftGroup,
  type Field,
  type Fields,
  type FieldState,
} from "./recipients";

export interface DraftAttachmentRef {
  id: string;
  name: string;
  mimeType: string;
  size: number;
}

export interface DraftDocument {
  id: string;
  accountId: string;
  mode: Mode;
  original: { folder: string; uid: number } | null;
  inReplyTo: string | null;
  references: string[];
  to: string[];
  cc: string[];
  bcc: string[];
  groups: DraftGroup[];
  subject: string;
  body: string;
  quoted: string;
  signatureText: string;
  includeSignature: boolean;
  signatureEdited: boolean;
  includeOriginalFiles: boolean;
  attachments: DraftAttachmentRef[];
}

interface Attachment {
  key: number;
  file: File;
  ref: DraftAttachmentRef | null;
}

type Phase =
  | { kind: "editing"; error: string | null; warning: boolean; uncertain: boolean }
  | { kind: "sending" }
  | { kind: "sent"; text: string; copyFailed: boolean };

type SaveStatus = { kind: "idle" } | { kind: "saving" } | { kind: "saved"; at: string; auto: boolean };

interface Snapshot {
  contacts: DavContact[];
  groups: DavContactGroup[];
  addressBooks: DavAddressBookLike[];
}

interface State {
  accountsLoading: boolean;
  accountsError: string | null;
  accounts: AccountConfig[];
  sender: string;
  mode: Mode;
  original: { folder: string; uid: number } | null;
  fields: Fields;
  showCc: boolean;
  subject: string;
  body: string;
  quoted: string;
  attachments: Attachment[];
  includeOriginalFiles: boolean;
  source: MessageDetail | null;
  signature: string | null;
  revision: number;
  manualRevision: number;
  autoRevision: number;
  draftId: string;
  stored: boolean;
  sendId: string;
  phase: Phase;
  saveStatus: SaveStatus;
  saveError: string | null;
  question: "closed" | "open" | "saving";
  confirmResend: boolean;
  closing: boolean;
  toast: string | null;
}

const uuid = (): string =>
  typeof crypto !== "undefined" && "randomUUID" in crypto
    ? crypto.randomUUID()
    : "10000000-1000-4000-8000-100000000000".replace(/[018]/g, (c) =>
        (Number(c) ^ (Math.floor(Math.random() * 256) & (15 >> (Number(c) / 4)))).toString(16),
      );

const texts = (value: unknown): string[] =>
  Array.isArray(value) ? (value as unknown[]).filter((x): x is string => typeof x === "string") : [];

const hhmm = (at: string): string => {
  const d = new Date(at);
  if (Number.isNaN(d.getTime())) return "";
  return `${String(d.getHours()).padStart(2, "0")}:${String(d.getMinutes()).padStart(2, "0")}`;
};

function fieldsFrom(to: string[], cc: string[], bcc: string[], groups: DraftGroup[]): Fields {
  const f = (field: Field, addresses: string[]): FieldState => ({
    ...emptyField(),
    addresses,
    groups: groups.filter((g) => g.field === field).map(({ field: _f, ...g }) => g),
  });
  return { to: f("to", to), cc: f("cc", cc), bcc: f("bcc", bcc) };
}

function readOriginal(value: unknown): { folder: string; uid: number } | null {
  if (!value || typeof value !== "object") return null;
  const o = value as Record<string, unknown>;
  return typeof o.folder === "string" && typeof o.uid === "number" ? { folder: o.folder, uid: o.uid } : null;
}

function initialState(prefill: ComposePrefill): State {
  const mode = MODES.includes(prefill.mode as Mode) ? (prefill.mode as Mode) : "new";
  const fields = fieldsFrom(texts(prefill.to), texts(prefill.cc), [], readGroups(prefill.groups));
  return {
    accountsLoading: true,
    accountsError: null,
    accounts: [],
    sender: typeof prefill.accountId === "string" ? prefill.accountId : "",
    mode,
    original: readOriginal(prefill.original),
    fields,
    showCc: fields.cc.addresses.length > 0 || fields.cc.groups.length > 0 || fields.bcc.groups.length > 0,
    subject: typeof prefill.subject === "string" ? prefill.subject : "",
    body: "",
    quoted: "",
    attachments: [],
    includeOriginalFiles: true,
    source: null,
    signature: null,
    revision: 0,
    manualRevision: 0,
    autoRevision: 0,
    draftId: uuid(),
    stored: false,
    sendId: uuid(),
    phase: { kind: "editing", error: null, warning: false, uncertain: false },
    saveStatus: { kind: "idle" },
    saveError: null,
    question: "closed",
    confirmResend: false,
    closing: false,
    toast: null,
  };
}

function signatureFor(account: AccountConfig | undefined, mode: Mode) {
  const sig = account?.signature;
  const on =
    sig?.enabled === true &&
    (mode === "new" ? sig.insertOnNew : mode === "forward" ? sig.insertOnForwards : sig.insertOnReplies);
  return { text: on ? (sig.text ?? "") : "", graphic: on ? sig.graphic : null };
}

export interface ComposerProps {
  prefill: ComposePrefill;
  sounds?: () => boolean;
  clock?: Clock;
}

type Opening = { kind: "loading" } | { kind: "failed"; error: string } | { kind: "ready" };

export function Composer({ prefill, sounds = () => true, clock = systemClock }: ComposerProps) {
  const [opening, setOpening] = useState<Opening>(() =>
    typeof prefill.draftId === "string" ? { kind: "loading" } : { kind: "ready" },
  );
  const [s, setS] = useState<State>(() => initialState(prefill));
  const live = useRef(s);
  const doc = useRef<{ document: DraftDocument; recovered: boolean } | null>(null);
  const update = useCallback((change: (prev: State) => Partial<State>) => {
    live.current = { ...live.current, ...change(live.current) };
    setS(live.current);
  }, []);
  const userChange = useCallback(
    (change: (prev: State) => Partial<State>) => update((prev) => ({ ...change(prev), revision: prev.revision + 1 })),
    [update],
  );
  const play = useCallback((name: SoundName) => playSound(name, sounds()), [sounds]);
  const chain = useRef<Promise<unknown>>(Promise.resolve());
  const bodyRef = useRef<HTMLTextAreaElement>(null);
  const [snapshots, setSnapshots] = useState<Map<string, Snapshot>>(new Map());
  const [contactsNotice, setContactsNotice] = useState<string | null>(null);
  const [hiddenNotices, setHiddenNotices] = useState<Set<string>>(new Set());
  const [dragging, setDragging] = useState(false);
  const keyCounter = useRef(0);
  const reopened = typeof prefill.draftId === "string";

  // ---- opening a stored draft ----
  useEffect(() => {
    if (typeof prefill.draftId !== "string") return;
    const draftId = prefill.draftId;
    let cancelled = false;
    (async () => {
      const answer = (await commandApi.draftLoad(draftId)) as { document: DraftDocument; recovered: boolean };
      const d = answer.document;
      const files = await Promise.all(
        (d.attachments ?? []).map(async (ref) => {
          const data = (await commandApi.draftAttachmentGet(draftId, ref.id)) as string;
          return { ref, file: new File([base64ToBytes(data) as BlobPart], ref.name, { type: ref.mimeType }) };
        }),
      );
      if (cancelled) return;
      doc.current = answer;
      const groups = readGroups(d.groups);
      const fields = fieldsFrom(texts(d.to), texts(d.cc), texts(d.bcc), groups);
      let body = typeof d.body === "string" ? d.body : "";
      const sigText = typeof d.signatureText === "string" ? d.signatureText : "";
      if (d.includeSignature && sigText.trim() !== "" && !body.includes("-- \n"))
        body = placeSignature(body, null, sigText);
      const start = answer.recovered ? 1 : 0;
      update(() => ({
        draftId: d.id,
        stored: true,
        mode: MODES.includes(d.mode) ? d.mode : "new",
        sender: d.accountId ?? "",
        original: readOriginal(d.original),
        fields,
        showCc: FIELDS.slice(1).some((f) => fields[f].addresses.length > 0 || fields[f].groups.length > 0),
        subject: d.subject ?? "",
        body,
        quoted: d.quoted ?? "",
        includeOriginalFiles: d.includeOriginalFiles !== false,
        signature: sigText,
        attachments: files.map((f) => ({ key: ++keyCounter.current, file: f.file, ref: f.ref })),
        revision: start,
        autoRevision: start,
      }));
      setOpening({ kind: "ready" });
    })().catch((error: unknown) => {
      if (!cancelled) setOpening({ kind: "failed", error: errorText(error) });
    });
    return () => {
      cancelled = true;
    };
  }, [prefill.draftId, update]);

  const ready = opening.kind === "ready";

  // ---- accounts ----
  useEffect(() => {
    if (!ready) return;
    if (!inApp()) {
      update(() => ({ accountsLoading: false, accounts: [] }));
      return;
    }
    commandApi.accounts().then(
      (value) => {
        const accounts = Array.isArray(value) ? (value as AccountConfig[]) : [];
        update((prev) => {
          const chosen = accounts.find((a) => a.id === prev.sender);
          const sender = chosen ? chosen.id : ((accounts.find((a) => a.smtp) ?? accounts[0])?.id ?? "");
          return { accountsLoading: false, accounts, sender };
        });
      },
      (error: unknown) => update(() => ({ accountsLoading: false, accountsError: errorText(error) })),
    );
  }, [ready, update]);

  const account = s.accounts.find((a) => a.id === s.sender);
  const signature = signatureFor(account, s.mode);

  // ---- the signature follows the sender ----
  useEffect(() => {
    if (!ready || s.accountsLoading) return;
    const next = signatureFor(
      live.current.accounts.find((a) => a.id === live.current.sender),
      live.current.mode,
    ).text;
    if (next === live.current.signature) return;
    update((prev) => ({ body: placeSignature(prev.body, prev.signature, next), signature: next }));
  }, [ready, s.accountsLoading, s.sender, update]);

  // ---- the source message ----
  useEffect(() => {
    if (!ready || s.accountsLoading || s.accounts.length === 0) return;
    const st = live.current;
    if (st.mode === "new" || !st.original || !st.sender) return;
    const sender = st.accounts.find((a) => a.id === st.sender);
    commandApi.message(st.sender, st.original.folder, st.original.uid, false).then(
      (value) => {
        const source = value as MessageDetail;
        update((prev) => {
          const patch: Partial<State> = { source };
          if (!reopened && prev.quoted === "") patch.quoted = quoteOf(source);
          if (!reopened && (prev.mode === "reply" || prev.mode === "replyAll"))
            patch.fields = {
              ...prev.fields,
              to: {
                ...prev.fields.to,
                addresses: replyTo(prev.mode, prev.fields.to.addresses, source, sender?.email ?? ""),
              },
            };
          return patch;
        });
      },
      (error: unknown) => {
        if (reopened && live.current.mode !== "forward") return;
        update((prev) => ({
          phase:
            prev.phase.kind === "editing"
              ? { ...prev.phase, error: fill(T.sourceUnreadable, { error: errorText(error) }) }
              : prev.phase,
        }));
      },
    );
    // eslint-disable-next-line react-hooks/exhaustive-deps -- once, when the accounts are known
  }, [ready, s.accountsLoading]);

  // ---- contacts ----
  useEffect(() => {
    if (!ready || s.accountsLoading) return;
    const books = live.current.accounts.filter((a) => a.carddav?.enabled);
    if (books.length === 0) return;
    let cancelled = false;
    const notices = new Map<string, string[]>();
    const put = (id: string, snap: Snapshot) => {
      if (!cancelled) setSnapshots((prev) => new Map(prev).set(id, snap));
    };
    const note = (a: AccountConfig, text: string) => {
      notices.set(a.id, [...(notices.get(a.id) ?? []), text]);
      if (!cancelled)
        setContactsNotice(
          fill(T.contactsNotice, {
            notices: books.flatMap((b) => notices.get(b.id) ?? []).join(" "),
          }),
        );
    };
    for (const a of books) {
      void (async () => {
        try {
          put(a.id, (await commandApi.contactsLocal(a.id)) as Snapshot);
        } catch (error) {
          logError("contacts", `carnet local illisible : ${errorText(error)}`);
          note(a, fill(T.contactsLocalFailed, { name: a.displayName, error: errorText(error) }));
        }
        try {
          const fresh = (await commandApi.contactsRefresh(a.id)) as Snapshot & { refreshed: boolean; errors: string[] };
          if (fresh.refreshed) put(a.id, fresh);
          if (Array.isArray(fresh.errors) && fresh.errors.length > 0)
            note(a, fill(T.contactsPartial, { name: a.displayName }));
        } catch (error) {
          note(a, fill(T.contactsRefreshFailed, { name: a.displayName, error: errorText(error) }));
        }
      })();
    }
    return () => {
      cancelled = true;
    };
  }, [ready, s.accountsLoading]);

  const index = useMemo(() => indexFromSnapshots([...snapshots.values()]), [snapshots]);
  const notices = useMemo(
    () =>
      reopened
        ? groupNotices(s.fields, index, new Set(snapshots.keys())).filter(
            (n) => !hiddenNotices.has(`${n.field}:${s.fields[n.field].groups[n.index]?.groupId}`),
          )
        : [],
    [reopened, s.fields, index, snapshots, hiddenNotices],
  );

  // ---- content, saving ----
  const contentOf = (st: State) =>
    hasContent({
      mode: st.mode,
      reopened,
      fields: st.fields,
      attachments: st.attachments.length,
      subject: st.subject,
      body: st.body,
      signature: st.signature,
    });

  const documentOf = (st: State): DraftDocument => {
    const saved = doc.current?.document;
    const groups: DraftGroup[] = FIELDS.flatMap((field) => st.fields[field].groups.map((g) => ({ field, ...g })));
    return {
      id: st.draftId,
      accountId: st.sender,
      mode: st.mode,
      original: st.original,
      inReplyTo: st.source?.messageId ?? saved?.inReplyTo ?? null,
      references: referencesFor(st.mode, st.source, saved?.references ?? null),
      to: addTyped(st.fields.to.addresses, st.fields.to.typed),
      cc: addTyped(st.fields.cc.addresses, st.fields.cc.typed),
      bcc: addTyped(st.fields.bcc.addresses, st.fields.bcc.typed),
      groups,
      subject: st.subject,
      body: st.body,
      quoted: st.quoted,
      signatureText: st.signature ?? "",
      includeSignature: containsBlock(st.body, st.signature),
      signatureEdited: true,
      includeOriginalFiles: st.includeOriginalFiles,
      attachments: [],
    };
  };

  const runSave = useCallback(
    (kind: "manual" | "auto"): Promise<number | null> => {
      const run = async (): Promise<number | null> => {
        const st = live.current;
        if (kind === "auto" && st.revision === st.manualRevision) return null;
        const revision = st.revision;
        update(() => ({ saveStatus: { kind: "saving" } }));
        try {
          for (const a of live.current.attachments) {
            if (a.ref) continue;
            const prepared = await prepareFile(a.file);
            const ref = (await commandApi.draftAttachmentPut(live.current.draftId, {
              ...prepared,
            })) as DraftAttachmentRef;
            update((prev) => ({ attachments: prev.attachments.map((x) => (x.key === a.key ? { ...x, ref } : x)) }));
          }
          const now = live.current;
          const document = {
            ...documentOf(now),
            attachments: now.attachments.flatMap((a) => (a.ref ? [a.ref] : [])),
          };
          const answer = (await commandApi.draftSave(document, kind)) as { savedAt: string };
          update(() => ({
            stored: true,
            saveStatus: { kind: "saved", at: answer.savedAt, auto: kind === "auto" },
            saveError: null,
          }));
          return revision;
        } catch (error) {
          update(() => ({ saveStatus: { kind: "idle" } }));
          throw error;
        }
      };
      const next = chain.current.then(run, run);
      chain.current = next.catch(() => undefined);
      return next;
    },

    [update],
  );

  const manualSave = useCallback(async (): Promise<boolean> => {
    try {
      const revision = await runSave("manual");
      if (revision === null) return true;
      update(() => ({ manualRevision: revision, autoRevision: revision, toast: T.saved }));
      play("05_draft_saved");
      return true;
    } catch (error) {
      const text = errorText(error);
      logError("brouillon", `enregistrement impossible : ${text}`);
      update(() => ({ saveError: fill(T.saveFailed, { error: text }) }));
      return false;
    }
  }, [runSave, update, play]);

  const autosave = useRef<AutosaveTimer | null>(null);
  if (autosave.current === null)
    autosave.current = new AutosaveTimer(clock, () => {
      runSave("auto").then(
        (revision) => {
          if (revision !== null) update(() => ({ autoRevision: revision }));
        },
        (error: unknown) => {
          const text = errorText(error);
          logError("brouillon", `sauvegarde automatique impossible : ${text}`);
          update(() => ({ saveError: fill(T.autosaveFailed, { error: text }) }));
          autosave.current?.failed();
        },
      );
    });
  useEffect(() => () => autosave.current?.cancel(), []);

  useEffect(() => {
    const st = live.current;
    if (!inApp() || st.phase.kind !== "editing" || st.closing || st.question !== "closed") return;
    if (st.revision === st.autoRevision || !(contentOf(st) || st.stored)) return;
    autosave.current?.change();
    // eslint-disable-next-line react-hooks/exhaustive-deps -- every change of the revision
  }, [s.revision]);

  useEffect(() => {
    if (!s.toast) return;
    const t = setTimeout(() => update(() => ({ toast: null })), 3000);
    return () => clearTimeout(t);
  }, [s.toast, update]);

  // ---- closing ----
  const closeWindow = useCallback(async () => {
    update(() => ({ closing: true }));
    autosave.current?.cancel();
    try {
      await destroyCurrentWindow();
    } catch (error) {
      logError("fenêtre", String(error));
      update((prev) => ({
        closing: false,
        phase:
          prev.phase.kind === "editing"
            ? { ...prev.phase, error: fill(T.closeFailed, { error: errorText(error) }) }
            : prev.phase,
      }));
    }
  }, [update]);

  const discardAndClose = useCallback(async () => {
    update(() => ({ closing: true, question: "closed" }));
    autosave.current?.cancel();
    await chain.current;
    if (live.current.stored)
      await commandApi
        .draftDiscard(live.current.draftId)
        .catch((error: unknown) => logError("brouillon", `effacement de la sauvegarde : ${errorText(error)}`));
    await closeWindow();
  }, [update, closeWindow]);

  const quitCancel = () => void commandApi.quitCancel().catch(() => undefined);

  const requestClose = useCallback(() => {
    const st = live.current;
    if (opening.kind !== "ready") {
      void closeWindow();
      return;
    }
    if (st.question !== "closed") return;
    const decision = closeDecision(st.phase.kind, st.revision !== st.manualRevision, contentOf(st));
    if (decision === "cancelQuit") quitCancel();
    else if (decision === "close") void closeWindow();
    else if (decision === "discard") void discardAndClose();
    else {
      update(() => ({ question: "open" }));
      void focusCurrentWindow().catch(() => undefined);
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps -- reads the live state
  }, [opening.kind, closeWindow, discardAndClose, update]);

  const requestCloseRef = useRef(requestClose);
  requestCloseRef.current = requestClose;
  useEffect(
    () =>
      onWindowCloseRequest(
        () => requestCloseRef.current(),
        (text) => logError("fenêtre", `surveillance de la fermeture impossible : ${text}`),
      ),
    [],
  );

  useEffect(() => {
    if (inApp()) return;
    const onBeforeUnload = (event: BeforeUnloadEvent) => {
      const st = live.current;
      if (st.revision !== st.manualRevision && contentOf(st)) event.preventDefault();
    };
    window.addEventListener("beforeunload", onBeforeUnload);
    return () => window.removeEventListener("beforeunload", onBeforeUnload);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- reads the live state
  }, []);

  const saveAndClose = async () => {
    update(() => ({ question: "saving" }));
    if (await manualSave()) await closeWindow();
    else {
      update(() => ({ question: "closed" }));
      quitCancel();
    }
  };

  // ---- sending ----
  const send = useCallback(
    async (confirmed = false) => {
      const st = live.current;
      if (st.phase.kind !== "editing" || opening.kind !== "ready") return;
      const uncertain = st.phase.uncertain;
      const check = sendCheck({
        accountsLoading: st.accountsLoading,
        accountsError: st.accountsError,
        fields: st.fields,
        inApp: inApp(),
        accountCount: st.accounts.length,
        senderCanSend: Boolean(st.accounts.find((a) => a.id === st.sender)?.smtp),
        mode: st.mode,
        sourceLoaded: st.source !== null,
        attachmentBytes: st.attachments.reduce((n, a) => n + a.file.size, 0),
        forwardedBytes:
          st.includeOriginalFiles && st.source ? st.source.attachments.reduce((n, a) => n + a.size, 0) : 0,
        uncertain,
        confirmed,
      });
      if (!check.ok) {
        if ("confirm" in check) update(() => ({ confirmResend: true }));
        else update(() => ({ phase: { kind: "editing", error: check.error, warning: false, uncertain } }));
        return;
      }
      const sendId = confirmed && uncertain ? uuid() : st.sendId;
      update(() => ({ sendId, confirmResend: false, phase: { kind: "sending" } }));
      autosave.current?.cancel();
      let attachments: PreparedFile[];
      try {
        attachments = await Promise.all(st.attachments.map((a) => prepareFile(a.file)));
      } catch (error) {
        update(() => ({ phase: { kind: "editing", error: errorText(error), warning: false, uncertain } }));
        return;
      }
      const now = live.current;
      const forwardFiles =
        now.mode === "forward" && now.includeOriginalFiles && (now.source?.attachments.length ?? 0) > 0;
      const graphic = signatureFor(
        now.accounts.find((a) => a.id === now.sender),
        now.mode,
      ).graphic;
      const saved = doc.current?.document;
      const message: Record<string, unknown> = {
        sendId,
        to: check.expanded.to,
        cc: check.expanded.cc,
        bcc: check.expanded.bcc,
        subject: now.subject,
        text: outgoingText(now.body, now.quoted),
        signatureImage: graphic
          ? { mimeType: graphic.mimeType, data: graphic.data, width: graphic.width, height: graphic.height }
          : null,
        references: referencesFor(now.mode, now.source, saved?.references ?? null),
        attachments,
      };
      if (now.mode !== "forward") message.inReplyTo = now.source?.messageId ?? saved?.inReplyTo ?? null;
      if (forwardFiles && now.original) message.forward = now.original;
      try {
        const result = (await commandApi.send(now.sender, message)) as { copy: { status: string; detail: string } };
        play("02_send_success");
        const copyFailed = result.copy?.status === "failed";
        update(() => ({
          phase: { kind: "sent", text: fill(T.sent, { detail: result.copy?.detail ?? "" }), copyFailed },
        }));
        await chain.current;
        if (live.current.stored)
          await commandApi
            .draftDelete(live.current.draftId)
            .then(() => update(() => ({ stored: false })))
            .catch((error: unknown) => logError("brouillon", `effacement après envoi : ${errorText(error)}`));
        if (!copyFailed) clock.setTimeout(() => void closeWindow(), 1800);
      } catch (error) {
        const isUncertain = errorCode(error) === "send_uncertain";
        if (!isUncertain) play("03_send_failed");
        update(() => ({
          phase: { kind: "editing", error: errorText(error), warning: isUncertain, uncertain: isUncertain },
        }));
      }
    },

    [opening.kind, update, play, clock, closeWindow],
  );

  // ---- keys ----
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (!(event.ctrlKey || event.metaKey) || event.altKey) return;
      if (live.current.question !== "closed") return;
      const key = event.key.toLowerCase();
      if (event.key === "Enter") {
        event.preventDefault();
        void send();
      } else if (key === "s") {
        event.preventDefault();
        const phase = live.current.phase.kind;
        if (phase === "editing") void manualSave();
      } else if (key === "w") {
        event.preventDefault();
        requestCloseRef.current();
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [send, manualSave]);

  // ---- title and focus ----
  useEffect(() => {
    document.title = opening.kind === "loading" ? T.draftTitle : s.subject.trim() !== "" ? s.subject : T.newMessage;
  }, [opening.kind, s.subject]);

  const focused = useRef(false);
  useEffect(() => {
    if (!ready || focused.current) return;
    focused.current = true;
    if (s.mode === "reply" || s.mode === "replyAll") {
      const body = bodyRef.current;
      if (body) {
        body.focus();
        body.setSelectionRange(0, 0);
      }
    } else if (s.mode === "forward" || s.fields.to.groups.length === 0) document.getElementById("composer-to")?.focus();
  }, [ready, s.mode, s.fields.to.groups.length]);

  // ---- files ----
  const addFiles = (files: File[]) => {
    if (live.current.phase.kind !== "editing" || files.length === 0) return;
    userChange((prev) => ({
      attachments: [...prev.attachments, ...files.map((file) => ({ key: ++keyCounter.current, file, ref: null }))],
    }));
  };
  const onDrop = (event: DragEvent) => {
    event.preventDefault();
    setDragging(false);
    const items = [...event.dataTransfer.items];
    const files: File[] = [];
    let folders = 0;
    items.forEach((item, i) => {
      const entry = item.webkitGetAsEntry?.();
      if (entry?.isDirectory) folders += 1;
      else {
        const file = item.getAsFile() ?? event.dataTransfer.files[i];
        if (file) files.push(file);
      }
    });
    if (items.length === 0) files.push(...event.dataTransfer.files);
    if (folders > 0)
      update(() => ({ toast: folders === 1 ? T.folderSkipped : fill(T.foldersSkipped, { n: folders }) }));
    addFiles(files);
  };

  // ---- render ----
  if (opening.kind === "loading")
    return (
      <div className="composer-window">
        <p className="composer-opening">{T.opening}</p>
      </div>
    );
  if (opening.kind === "failed")
    return (
      <div className="composer-window">
        <Alert
          actions={
            <button type="button" className="kit-button" onClick={() => void closeWindow()}>
              {T.close}
            </button>
          }
        >
          {fill(T.openFailed, { error: opening.error })}
        </Alert>
      </div>
    );

  const phase = s.phase;
  const busy = phase.kind !== "editing";
  const unsaved = s.revision !== s.manualRevision;
  const setField = (field: Field) => (next: FieldState, counts: boolean) =>
    (counts ? userChange : update)((prev) => ({ fields: { ...prev.fields, [field]: next } }));
  const sourceFiles = s.mode === "forward" ? (s.source?.attachments ?? []) : [];

  return (
    <div
      className={dragging ? "composer-window composer-dragging" : "composer-window"}
      onDragOver={(e) => {
        if (e.dataTransfer.types.includes("Files")) {
          e.preventDefault();
          setDragging(true);
        }
      }}
      onDragLeave={() => setDragging(false)}
      onDrop={onDrop}
    >
      <div className="composer-status">
        {doc.current?.recovered && unsaved && phase.kind !== "sent" ? <Notice>{T.recovered}</Notice> : null}
        {s.saveError ? <Alert>{s.saveError}</Alert> : null}
        {phase.kind === "sending" ? <Notice>{T.sendingNotice}</Notice> : null}
        {s.accountsError ? <Alert>{fill(T.accountsError, { error: s.accountsError })}</Alert> : null}
        {contactsNotice ? <Notice>{contactsNotice}</Notice> : null}
        {!s.accountsLoading && !s.accountsError && s.accounts.length === 0 && inApp() ? (
          <Notice>{T.noAccountNotice}</Notice>
        ) : null}
        {!inApp() ? <Notice>{T.needsApp}</Notice> : null}
        {phase.kind === "sent" ? (
          phase.copyFailed ? (
            <Alert
              actions={
                <button type="button" className="kit-button" onClick={() => void closeWindow()}>
                  {T.close}
                </button>
              }
            >
              {phase.text}
            </Alert>
          ) : (
            <Notice>{phase.text}</Notice>
          )
        ) : null}
        {phase.kind === "editing" && phase.error ? (
          phase.warning ? (
            <Notice>{phase.error}</Notice>
          ) : (
            <Alert>{phase.error}</Alert>
          )
        ) : null}
        {notices.map((n) => {
          const g = s.fields[n.field].groups[n.index];
          if (!g) return null;
          const hide = () => setHiddenNotices((prev) => new Set(prev).add(`${n.field}:${g.groupId}`));
          return (
            <Notice
              key={`${n.field}:${g.groupId}`}
              actions={
                <>
                  {n.kind === "changed" ? (
                    <button
                      type="button"
                      className="kit-button"
                      onClick={() => {
                        userChange((prev) => {
                          const groups = [...prev.fields[n.field].groups];
                          const saved = groups[n.index];
                          if (saved) groups[n.index] = updateFromBook(saved, n.current);
                          return { fields: { ...prev.fields, [n.field]: { ...prev.fields[n.field], groups } } };
                        });
                        hide();
                      }}
                    >
                      {T.updateGroup}
                    </button>
                  ) : null}
                  <button type="button" className="kit-button" onClick={hide}>
                    {T.keepGroup}
                  </button>
                </>
              }
            >
              {n.text}
            </Notice>
          );
        })}
        {s.confirmResend ? (
          <Notice
            actions={
              <>
                <button type="button" className="kit-button" onClick={() => update(() => ({ confirmResend: false }))}>
                  {T.noResend}
                </button>
                <button type="button" className="kit-button kit-button-primary" onClick={() => void send(true)}>
                  {T.resend}
                </button>
              </>
            }
          >
            {T.resendQuestion}
          </Notice>
        ) : null}
      </div>

      <div className="composer-form">
        <div className="composer-field">
          <label className="composer-field-label" htmlFor="composer-from">
            {T.from}
          </label>
          <select
            id="composer-from"
            className="kit-input"
            value={s.sender}
            disabled={busy}
            onChange={(e) => userChange(() => ({ sender: e.target.value }))}
          >
            {s.accounts.map((a) => (
              <option key={a.id} value={a.id} disabled={!a.smtp}>
                {`${a.displayName} <${a.email}>`}
                {a.smtp ? "" : T.noSmtpSuffix}
              </option>
            ))}
          </select>
          {!s.showCc ? (
            <button
              type="button"
              className="kit-button composer-cc-toggle"
              onClick={() => update(() => ({ showCc: true }))}
            >
              {T.showCc}
            </button>
          ) : null}
        </div>
        {(s.showCc ? FIELDS : (["to"] as Field[])).map((field) => (
          <RecipientField
            key={field}
            field={field}
            inputId={`composer-${field}`}
            state={s.fields[field]}
            index={index}
            readOnly={busy}
            onChange={setField(field)}
          />
        ))}
        <div className="composer-field">
          <label className="composer-field-label" htmlFor="composer-subject">
            {T.subject}
          </label>
          <input
            id="composer-subject"
            className="kit-input composer-subject"
            value={s.subject}
            readOnly={busy}
            onChange={(e) => userChange(() => ({ subject: e.target.value }))}
          />
        </div>
        <textarea
          ref={bodyRef}
          className="composer-body"
          aria-label={T.body}
          value={s.body}
          readOnly={busy || s.accountsLoading}
          onChange={(e) => userChange(() => ({ body: e.target.value }))}
        />
        {signature.graphic ? (
          <details className="composer-graphic">
            <summary>{s.quoted.trim() !== "" ? T.graphicWithQuote : T.graphic}</summary>
            <img
              src={`data:${signature.graphic.mimeType};base64,${signature.graphic.data}`}
              width={signature.graphic.width}
              height={signature.graphic.height}
              alt={fill(T.graphicAlt, { name: signature.graphic.fileName })}
            />
          </details>
        ) : null}
        {s.quoted !== "" ? (
          <label className="composer-quoted">
            <span>{T.quotedBox}</span>
            <textarea
              className="composer-quoted-text"
              value={s.quoted}
              readOnly={busy}
              onChange={(e) => userChange(() => ({ quoted: e.target.value }))}
            />
          </label>
        ) : null}
        <div className="composer-files">
          <label className="kit-button composer-attach">
            {T.attach}
            <input
              type="file"
              multiple
              hidden
              disabled={busy}
              onChange={(e) => {
                addFiles([...(e.target.files ?? [])]);
                e.target.value = "";
              }}
            />
          </label>
          {sourceFiles.length > 0 ? (
            <label className="composer-original-files">
              <input
                type="checkbox"
                checked={s.includeOriginalFiles}
                disabled={busy}
                onChange={(e) => userChange(() => ({ includeOriginalFiles: e.target.checked }))}
              />
              {fill(T.originalFiles, { names: sourceFiles.map((f) => f.name).join(", ") })}
            </label>
          ) : null}
          <ul className="composer-file-list">
            {s.attachments.map((a) => (
              <li key={a.key}>
                <span>{`${a.file.name.normalize("NFC")} · ${sizeText(a.file.size)}`}</span>
                <button
                  type="button"
                  className="kit-button"
                  disabled={busy}
                  aria-label={fill(T.removeFile, { name: a.file.name.normalize("NFC") })}
                  onClick={() =>
                    userChange((prev) => ({ attachments: prev.attachments.filter((x) => x.key !== a.key) }))
                  }
                >
                  ×
                </button>
              </li>
            ))}
          </ul>
        </div>
      </div>

      <div className="composer-footer">
        <span className="composer-footer-status" role="status">
          {s.accountsLoading || s.accounts.length === 0 ? T.footerNoAccount : ""}
          {s.saveStatus.kind === "saving"
            ? T.footerSaving
            : s.saveStatus.kind === "saved"
              ? fill(s.saveStatus.auto ? T.footerAutosaved : T.footerSaved, { time: hhmm(s.saveStatus.at) })
              : ""}
        </span>
        <span className="kit-muted composer-footer-keys">{shortcutLabel(T.footerKeys)}</span>
        <button type="button" className="kit-button" disabled={busy} onClick={() => void manualSave()}>
          {shortcutLabel(T.saveButton)}
        </button>
        <button
          type="button"
          className="kit-button kit-button-primary"
          title={shortcutLabel(T.sendTitle)}
          disabled={busy}
          onClick={() => void send()}
        >
          {phase.kind === "sending" ? T.sending : phase.kind === "sent" ? T.sentButton : T.send}
        </button>
      </div>

      {s.question !== "closed" ? (
        <Dialog
          title={T.closeQuestion}
          role="alertdialog"
          onCancel={() => {
            if (live.current.question === "saving") return;
            update(() => ({ question: "closed" }));
            quitCancel();
          }}
          onConfirm={() => void saveAndClose()}
          actions={
            <>
              <button
                type="button"
                className="kit-button"
                disabled={s.question === "saving"}
                onClick={() => {
                  update(() => ({ question: "closed" }));
                  quitCancel();
                }}
              >
                {T.cancel}
              </button>
              <button
                type="button"
                className="kit-button"
                disabled={s.question === "saving"}
                onClick={() => void discardAndClose()}
              >
                {T.dontSave}
              </button>
              <button
                type="button"
                className="kit-button kit-button-primary"
                data-autofocus
                disabled={s.question === "saving"}
                onClick={() => void saveAndClose()}
              >
                {s.question === "saving" ? T.savingDraft : T.saveDraft}
              </button>
            </>
          }
        >
          <p>{T.closeDetail}</p>
        </Dialog>
      ) : null}
      <Toast text={s.toast} />
    </div>
  );
}
