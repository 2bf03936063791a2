// The one wrapper for long lists: virtual rows of a fixed height, one tab stop, the arrow
// keys move the active row.
import { useVirtualizer } from "@tanstack/react-virtual";
import { memo, useCallback, useEffect, useRef, type ReactNode } from "react";

export interface VirtualListProps<T> {
  label: string;
  items: readonly T[];
  rowHeight: number;
  activeIndex: number;
  onActiveChange(index: number): void;
  renderRow(item: T, index: number, active: boolean): ReactNode;
  itemKey(item: T): string | number;
  // Enter or Space on the active row.
  onActivate?: (index: number) => void;
  overscan?: number;
  // Rows of several kinds, each kind of a fixed height.
  sizeOf?: (item: T, index: number) => number;
  // A click with its modifiers; without it a click makes the row active.
  onRowClick?: (index: number, event: React.MouseEvent) => void;
  onRowDoubleClick?: (index: number) => void;
  onRowContextMenu?: (index: number, event: React.MouseEvent) => void;
  isSelected?: (item: T, index: number) => boolean;
  multiselectable?: boolean;
  // Non-item rows (headings, footers) are presentation, not options.
  isOption?: (item: T) => boolean;
}

interface RowEvents {
  click(index: number, event: React.MouseEvent): void;
  doubleClick(index: number): void;
  contextMenu(index: number, event: React.MouseEvent): void;
}

interface RowProps {
  item: unknown;
  index: number;
  start: number;
  size: number;
  id: string;
  option: boolean;
  selected: boolean | undefined;
  active: boolean;
  renderRow(item: unknown, index: number, active: boolean): ReactNode;
  // Stable across drawings: the handlers read the list's current props.
  events: RowEvents;
  doubleClicks: boolean;
  contextMenus: boolean;
}

// A row that keeps its drawing while the list scrolls: at each scroll step only the rows
// coming into view are drawn, not every row of the window again.
const Row = memo(function Row(r: RowProps) {
  return (
    <div
      id={r.id}
      role={r.option ? "option" : "presentation"}
      aria-selected={r.selected}
      className="kit-virtual-row"
      style={{ position: "absolute", top: 0, left: 0, right: 0, height: r.size, transform: `translateY(${r.start}px)` }}
      onClick={(event) => r.events.click(r.index, event)}
      onDoubleClick={r.doubleClicks ? () => r.events.doubleClick(r.index) : undefined}
      onContextMenu={r.contextMenus ? (event) => r.events.contextMenu(r.index, event) : undefined}
    >
      {r.renderRow(r.item, r.index, r.active)}
    </div>
  );
});

export function VirtualList<T>({
  label,
  items,
  rowHeight,
  activeIndex,
  onActiveChange,
  renderRow,
  itemKey,
  onActivate,
  overscan = 8,
  sizeOf,
  onRowClick,
  onRowDoubleClick,
  onRowContextMenu,
  isSelected,
  multiselectable,
  isOption,
}: VirtualListProps<T>) {
  const scroller = useRef<HTMLDivElement>(null);
  // The virtualizer works out every row's place again whenever the key function changes: one
  // that changes only with the rows keeps a list of 100,000 from doing it at every drawing.
  const keyOf = useRef(itemKey);
  keyOf.current = itemKey;
  const getItemKey = useCallback(
    (index: number) => {
      const item = items[index];
      return item === undefined ? index : keyOf.current(item);
    },
    // A new row height must place the rows again too.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [items, rowHeight],
  );
  const virtualizer = useVirtualizer({
    count: items.length,
    getScrollElement: () => scroller.current,
    estimateSize: (index) => {
      const item = items[index];
      return sizeOf && item !== undefined ? sizeOf(item, index) : rowHeight;
    },
    overscan,
    getItemKey,
  });
  useEffect(() => {
    if (activeIndex >= 0 && activeIndex < items.length) virtualizer.scrollToIndex(activeIndex);
  }, [activeIndex, items.length, virtualizer]);
  const onKeyDown = (event: React.KeyboardEvent) => {
    const page = Math.max(1, Math.floor((scroller.current?.clientHeight ?? rowHeight) / rowHeight));
    const last = items.length - 1;
    const moves: Record<string, number> = {
      ArrowDown: Math.min(last, activeIndex + 1),
      ArrowUp: Math.max(0, activeIndex - 1),
      Home: 0,
      End: last,
      PageDown: Math.min(last, activeIndex + page),
      PageUp: Math.max(0, activeIndex - page),
    };
    const next = moves[event.key];
    if (next !== undefined && items.length > 0) {
      event.preventDefault();
      onActiveChange(next);
    } else if ((event.key === "Enter" || event.key === " ") && onActivate && activeIndex >= 0) {
      event.preventDefault();
      onActivate(activeIndex);
    }
  };
  const handlers = useRef({ onRowClick, onActiveChange, onRowDoubleClick, onRowContextMenu });
  handlers.current = { onRowClick, onActiveChange, onRowDoubleClick, onRowContextMenu };
  const events = useRef<RowEvents>({
    click: (index, event) => {
      const h = handlers.current;
      if (h.onRowClick) h.onRowClick(index, event);
      else h.onActiveChange(index);
    },
    doubleClick: (index) => handlers.current.onRowDoubleClick?.(index),
    contextMenu: (index, event) => handlers.current.onRowContextMenu?.(index, event),
  }).current;
  const activeItem = items[activeIndex];
  return (
    <div
      ref={scroller}
      className="kit-virtual"
      role="listbox"
      aria-label={label}
      aria-multiselectable={multiselectable || undefined}
      tabIndex={0}
      aria-activedescendant={activeItem === undefined ? undefined : `${label}-${String(itemKey(activeItem))}`}
      onKeyDown={onKeyDown}
    >
      <div style={{ height: virtualizer.getTotalSize(), position: "relative" }}>
        {virtualizer.getVirtualItems().map((row) => {
          const item = items[row.index];
          if (item === undefined) return null;
          const option = isOption ? isOption(item) : true;
          return (
            <Row
              key={row.key}
              item={item}
              index={row.index}
              start={row.start}
              size={row.size}
              id={`${label}-${String(itemKey(item))}`}
              option={option}
              selected={option ? (isSelected ? isSelected(item, row.index) : row.index === activeIndex) : undefined}
              active={row.index === activeIndex}
              renderRow={renderRow as RowProps["renderRow"]}
              events={events}
              doubleClicks={onRowDoubleClick !== undefined}
              contextMenus={onRowContextMenu !== undefined}
            />
          );
        })}
      </div>
    </div>
  );
}
