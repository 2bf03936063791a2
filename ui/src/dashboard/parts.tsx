// Small pieces the dashboard's panels share: the measured size of an element, the splitter that
// moves a share, a panel's header and the strip a shrunk panel becomes.
import { useLayoutEffect, useState, type ReactNode } from "react";
import { Maximize2, Minimize2 } from "lucide-react";
import { fill } from "../texts/format";
import { dashboardTexts as T } from "../texts/dashboard";
import { KEY_STEP_PX } from "./layout";

export interface Size {
  width: number;
  height: number;
}

// The size of the element the returned ref is put on (one without padding or border), followed
// as it changes; null until measured.
export function useSize<T extends HTMLElement>(): [(element: T | null) => void, Size | null] {
  const [element, setElement] = useState<T | null>(null);
  const [size, setSize] = useState<Size | null>(null);
  useLayoutEffect(() => {
    if (!element) return;
    // Known before the first paint, so that nothing is drawn at a stored share first; the
    // element has no padding or border, so its box is its content.
    const box = element.getBoundingClientRect();
    if (box.width > 0 || box.height > 0) setSize({ width: box.width, height: box.height });
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver((entries) => {
      const rect = entries[entries.length - 1]?.contentRect;
      if (!rect) return;
      setSize((old) =>
        old && old.width === rect.width && old.height === rect.height
          ? old
          : { width: rect.width, height: rect.height },
      );
    });
    observer.observe(element);
    return () => observer.disconnect();
  }, [element]);
  return [setElement, size];
}

// A bar between two parts: a drag reports its whole move since the press, the arrow keys 24 px.
export function ShareSplitter({
  label,
  orientation,
  value,
  onStart,
  onMove,
}: {
  label: string;
  // "vertical": a bar between columns, moved left and right.
  orientation: "vertical" | "horizontal";
  value: number;
  onStart(): void;
  onMove(delta: number, fromStart: boolean): void;
}) {
  const vertical = orientation === "vertical";
  // The drag ends with the button's release wherever it happens, and at the first move made
  // without the button: a release that never reached the bar must not leave a drag behind.
  const onPointerDown = (event: React.PointerEvent<HTMLDivElement>) => {
    if (event.button !== 0) return;
    const from = vertical ? event.clientX : event.clientY;
    onStart();
    const move = (e: PointerEvent) => {
      if ((e.buttons & 1) === 0) end();
      else onMove((vertical ? e.clientX : e.clientY) - from, true);
    };
    const end = () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", end);
      window.removeEventListener("pointercancel", end);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", end);
    window.addEventListener("pointercancel", end);
  };
  const onKeyDown = (event: React.KeyboardEvent) => {
    const steps: Record<string, number> = vertical
      ? { ArrowLeft: -KEY_STEP_PX, ArrowRight: KEY_STEP_PX }
      : { ArrowLeft: -KEY_STEP_PX, ArrowRight: KEY_STEP_PX, ArrowUp: -KEY_STEP_PX, ArrowDown: KEY_STEP_PX };
    const step = steps[event.key];
    if (step === undefined) return;
    event.preventDefault();
    onMove(step, false);
  };
  return (
    <div
      role="separator"
      aria-orientation={orientation}
      aria-label={label}
      aria-valuenow={Math.round(value)}
      aria-valuemin={0}
      aria-valuemax={100}
      tabIndex={0}
      className={`dash-splitter dash-splitter-${orientation}`}
      onPointerDown={onPointerDown}
      onKeyDown={onKeyDown}
    />
  );
}

export function PanelHeader({
  name,
  count,
  tools,
  maximised,
  canMaximise,
  onMaximise,
  openLabel,
  onOpen,
}: {
  name: string;
  count: string;
  tools?: ReactNode;
  maximised: boolean;
  canMaximise: boolean;
  onMaximise(): void;
  openLabel: string;
  onOpen(): void;
}) {
  const maximiseLabel = maximised ? T.restore : fill(T.maximise, { name });
  return (
    <header className="dash-panel-header">
      <h2 className="dash-panel-title">{name}</h2>
      <span className="dash-panel-count kit-muted">{count}</span>
      <div className="dash-panel-tools">
        {tools}
        {canMaximise ? (
          <button
            type="button"
            className="kit-button"
            aria-pressed={maximised}
            aria-label={maximiseLabel}
            title={maximiseLabel}
            onClick={onMaximise}
          >
            {maximised ? <Minimize2 size={16} aria-hidden /> : <Maximize2 size={16} aria-hidden />}
          </button>
        ) : null}
        <button type="button" className="kit-button" onClick={onOpen}>
          {openLabel}
        </button>
      </div>
    </header>
  );
}

// A shrunk panel: its icon, name and count; pressing it maximises that panel instead.
export function PanelStrip({
  name,
  icon,
  count,
  direction,
  onPress,
}: {
  name: string;
  icon: ReactNode;
  count: string;
  direction: "vertical" | "horizontal";
  onPress(): void;
}) {
  const label = fill(T.maximise, { name });
  return (
    <button
      type="button"
      className={`dash-strip dash-strip-${direction}`}
      aria-label={label}
      title={label}
      onClick={onPress}
    >
      {icon}
      <span className="dash-strip-text">
        <span className="dash-strip-name">{name}</span> <span className="kit-muted">{count}</span>
      </span>
    </button>
  );
}

// ↓ and ↑ move the focus between the rows of a panel's list (the elements matching `rows`).
export function onRowKeys(rows: string) {
  return (event: React.KeyboardEvent<HTMLElement>) => {
    if (event.key !== "ArrowDown" && event.key !== "ArrowUp") return;
    const target = event.target;
    if (!(target instanceof HTMLElement) || !target.matches(rows)) return;
    const list = [...event.currentTarget.querySelectorAll<HTMLElement>(rows)];
    const next = list[list.indexOf(target) + (event.key === "ArrowDown" ? 1 : -1)];
    if (!next) return;
    event.preventDefault();
    next.focus();
  };
}
