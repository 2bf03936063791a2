// A row of tabs: one tab stop, moved with the arrow keys; with everyTabStop, each tab is also
// reached with Tab (the tabs of a form whose fields span them).
export interface TabsProps<Id extends string> {
  label: string;
  tabs: ReadonlyArray<{ id: Id; label: string }>;
  current: Id;
  onSelect(id: Id): void;
  everyTabStop?: boolean;
}

export function Tabs<Id extends string>({ label, tabs, current, onSelect, everyTabStop }: TabsProps<Id>) {
  const onKeyDown = (event: React.KeyboardEvent<HTMLDivElement>) => {
    const index = tabs.findIndex((t) => t.id === current);
    const delta = event.key === "ArrowRight" ? 1 : event.key === "ArrowLeft" ? -1 : 0;
    if (delta === 0 || index < 0) return;
    event.preventDefault();
    const next = tabs[(index + delta + tabs.length) % tabs.length];
    if (!next) return;
    onSelect(next.id);
    event.currentTarget.querySelector<HTMLElement>(`[data-tab="${next.id}"]`)?.focus();
  };
  return (
    <div role="tablist" aria-label={label} className="kit-tabs" onKeyDown={onKeyDown}>
      {tabs.map((tab) => (
        <button
          key={tab.id}
          type="button"
          role="tab"
          data-tab={tab.id}
          aria-selected={tab.id === current}
          tabIndex={everyTabStop || tab.id === current ? 0 : -1}
          className="kit-tab"
          onClick={() => onSelect(tab.id)}
        >
          {tab.label}
        </button>
      ))}
    </div>
  );
}
