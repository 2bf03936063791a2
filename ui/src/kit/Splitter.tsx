// A vertical bar between two columns: dragged with the pointer or moved with the arrow keys.
export interface SplitterProps {
  label: string;
  value: number;
  min: number;
  max: number;
  onChange(value: number): void;
  step?: number;
}

export function Splitter({ label, value, min, max, onChange, step = 16 }: SplitterProps) {
  const clamp = (v: number) => Math.min(max, Math.max(min, Math.round(v)));
  const onPointerDown = (event: React.PointerEvent<HTMLDivElement>) => {
    const startX = event.clientX;
    const start = value;
    const target = event.currentTarget;
    target.setPointerCapture?.(event.pointerId);
    const onMove = (e: PointerEvent) => onChange(clamp(start + e.clientX - startX));
    const onUp = () => {
      target.removeEventListener("pointermove", onMove);
      target.removeEventListener("pointerup", onUp);
    };
    target.addEventListener("pointermove", onMove);
    target.addEventListener("pointerup", onUp);
  };
  const onKeyDown = (event: React.KeyboardEvent) => {
    const keys: Record<string, number> = { ArrowLeft: value - step, ArrowRight: value + step, Home: min, End: max };
    const next = keys[event.key];
    if (next === undefined) return;
    event.preventDefault();
    onChange(clamp(next));
  };
  return (
    <div
      role="separator"
      aria-orientation="vertical"
      aria-label={label}
      aria-valuenow={value}
      aria-valuemin={min}
      aria-valuemax={max}
      tabIndex={0}
      className="kit-splitter"
      onPointerDown={onPointerDown}
      onKeyDown={onKeyDown}
    />
  );
}
