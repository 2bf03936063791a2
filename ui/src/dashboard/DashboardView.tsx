// The main window's "dashboard" view: Messages beside a right column of Agenda over Contacts,
// with the splitters, maximising, the narrow one-panel mode and the reset of the layout.
import { useLayoutEffect, useRef, useState } from "react";
import { Alert } from "../kit/Feedback";
import type { MainViewProps } from "../main/viewProps";
import { useStore } from "../prefs/store";
import { dashboardTexts as T } from "../texts/dashboard";
import { AgendaPanel, AgendaRefresh } from "./AgendaPanel";
import { ContactsPanel } from "./ContactsPanel";
import { useDashboardDav } from "./dav";
import {
  DEFAULT_LAYOUT,
  MIN_MESSAGES_REM,
  MIN_PANEL_REM,
  MIN_RIGHT_REM,
  effectiveShare,
  isDefaultLayout,
  isWide,
  loadLayout,
  movedShare,
  rootFontPx,
  storeLayout,
  type DashboardLayout,
} from "./layout";
import { dashboardMemory, updateMemory, type PanelId } from "./memory";
import { MessagesPanel, type PanelFrame } from "./MessagesPanel";
import { ShareSplitter, useSize } from "./parts";

const PANELS: PanelId[] = ["messages", "agenda", "contacts"];

export function DashboardView(props: MainViewProps) {
  const { main, mail } = props;
  const memory = useStore(dashboardMemory);
  const dav = useDashboardDav(props);
  const [layout, setLayout] = useState<DashboardLayout>(loadLayout);
  const [areaRef, area] = useSize<HTMLDivElement>();
  const [rightRef, right] = useSize<HTMLDivElement>();
  // Read again whenever the area is measured: a change of display level changes it.
  const [rootPx, setRootPx] = useState(rootFontPx);
  useLayoutEffect(() => setRootPx(rootFontPx()), [area]);
  const drag = useRef(layout);

  const width = area?.width ?? null;
  const wide = isWide(width, rootPx);
  const maximised = wide ? memory.maximised : null;

  const change = (next: DashboardLayout) => {
    setLayout(next);
    storeLayout(next);
  };
  const maximise = (panel: PanelId) => updateMemory("maximised", memory.maximised === panel ? null : panel);

  const messagesShare = effectiveShare(layout.messages, width, rootPx, MIN_MESSAGES_REM, MIN_RIGHT_REM);
  const rightHeight = right?.height ?? null;
  const agendaShare = effectiveShare(layout.agenda, rightHeight, rootPx, MIN_PANEL_REM, MIN_PANEL_REM);

  const frame = (panel: PanelId): PanelFrame => {
    let display: PanelFrame["display"] = "full";
    if (maximised !== null && maximised !== panel)
      display = panel === "messages" || maximised === "messages" ? "vertical" : "horizontal";
    return { display, maximised: maximised === panel, canMaximise: wide, onMaximise: () => maximise(panel), rootPx };
  };

  const panel = (id: PanelId) => {
    const f = frame(id);
    if (id === "messages")
      return mail ? (
        <MessagesPanel
          frame={f}
          main={main}
          source={mail}
          listShare={layout.list}
          onListShare={(list) => change({ ...layout, list })}
        />
      ) : null;
    if (id === "agenda") return <AgendaPanel frame={f} main={main} dav={dav} refreshes={false} />;
    return <ContactsPanel frame={f} main={main} dav={dav} />;
  };

  const resetDisabled = isDefaultLayout(layout) && memory.maximised === null;
  const splitters = maximised === null;

  let body: React.ReactNode;
  if (!wide) body = <div className="dash-narrow">{panel(memory.narrowPanel)}</div>;
  else {
    const messagesStyle: React.CSSProperties =
      maximised === null
        ? { flex: `0 0 ${messagesShare}%` }
        : maximised === "messages"
          ? { flex: "1 1 auto" }
          : { flex: "0 0 auto" };
    const rightStyle: React.CSSProperties = maximised === "messages" ? { flex: "0 0 auto" } : { flex: "1 1 0" };
    const agendaStyle: React.CSSProperties =
      maximised === null
        ? { flex: `0 0 ${agendaShare}%` }
        : maximised === "agenda"
          ? { flex: "1 1 auto" }
          : { flex: "0 0 auto" };
    const contactsStyle: React.CSSProperties =
      maximised === null || maximised === "contacts" ? { flex: "1 1 0" } : { flex: "0 0 auto" };
    body = (
      <>
        <div className="dash-column dash-column-messages" style={messagesStyle}>
          {panel("messages")}
        </div>
        {splitters ? (
          <ShareSplitter
            label={T.columnsSplitter}
            orientation="vertical"
            value={messagesShare}
            onStart={() => (drag.current = layout)}
            onMove={(delta, fromStart) =>
              change({
                ...layout,
                messages: movedShare(
                  fromStart ? drag.current.messages : layout.messages,
                  delta,
                  width,
                  rootPx,
                  MIN_MESSAGES_REM,
                  MIN_RIGHT_REM,
                ),
              })
            }
          />
        ) : null}
        <div className="dash-column dash-column-right" style={rightStyle} ref={rightRef}>
          <div className="dash-cell" style={agendaStyle}>
            {panel("agenda")}
          </div>
          {splitters ? (
            <ShareSplitter
              label={T.rightSplitter}
              orientation="horizontal"
              value={agendaShare}
              onStart={() => (drag.current = layout)}
              onMove={(delta, fromStart) =>
                change({
                  ...layout,
                  agenda: movedShare(
                    fromStart ? drag.current.agenda : layout.agenda,
                    delta,
                    rightHeight,
                    rootPx,
                    MIN_PANEL_REM,
                    MIN_PANEL_REM,
                  ),
                })
              }
            />
          ) : null}
          <div className="dash-cell" style={contactsStyle}>
            {panel("contacts")}
          </div>
        </div>
      </>
    );
  }

  return (
    <section className="dash" aria-label={T.kicker}>
      <header className="dash-header" data-drag-region>
        <p className="dash-kicker">{T.kicker}</p>
        {!wide ? (
          <label className="dash-choice">
            {T.panelShown}
            <select
              value={memory.narrowPanel}
              onChange={(e) => updateMemory("narrowPanel", e.currentTarget.value as PanelId)}
            >
              {PANELS.map((p) => (
                <option key={p} value={p}>
                  {T[p]}
                </option>
              ))}
            </select>
          </label>
        ) : null}
        <button
          type="button"
          className="kit-button"
          disabled={resetDisabled}
          title={resetDisabled ? T.resetDisabled : undefined}
          onClick={() => {
            change(DEFAULT_LAYOUT);
            updateMemory("maximised", null);
          }}
        >
          {T.reset}
        </button>
      </header>
      {dav.errors.length > 0 ? <Alert>{dav.errors.join(" ")}</Alert> : null}
      <AgendaRefresh dav={dav} />
      <div className={`dash-area${wide ? "" : " dash-area-narrow"}`} ref={areaRef}>
        {body}
      </div>
    </section>
  );
}
