// The one wrapper for long lists: virtual rows of a fixed height, one tab stop, the arrow
// keys move the active row.
import { useVirtualizer } from "@tanstack/react-virtual";
import { useEffect, useRef, type ReactNode } from "react";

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
}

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
}: VirtualListProps<T>) {
  const scroller = useRef<HTMLDivElement>(null);
  const virtualizer = useVirtualizer({
    count: items.length,
    getScrollElement: () => scroller.current,
    estimateSize: () => rowHeight,
    overscan,
    getItemKey: (index) => {
      const item = items[index];
      return item === undefined ? index : itemKey(item);
    },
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
  const activeItem = items[activeIndex];
  return (
    <div
      ref={scroller}
      className="kit-virtual"
      role="listbox"
      aria-label={label}
      tabIndex={0}
      aria-activedescendant={activeItem === undefined ? undefined : `${label}-${String(itemKey(activeItem))}`}
      onKeyDown={onKeyDown}
    >
      <div style={{ height: virtualizer.getTotalSize(), position: "relative" }}>
        {virtualizer.getVirtualItems().map((row) => {
          const item = items[row.index];
          if (item === undefined) return null;
          return (
            <div
              key={row.key}
              id={`${label}-${String(itemKey(item))}`}
              role="option"
              aria-selected={row.index === activeIndex}
              className="kit-virtual-row"
              style={{
                position: "absolute",
                top: 0,
                left: 0,
                right: 0,
                height: rowHeight,
                transform: `translateY(${row.start}px)`,
              }}
              onClick={() => onActiveChange(row.index)}
            >
              {renderRow(item, row.index, row.index === activeIndex)}
            </div>
          );
        })}
      </div>
    </div>
  );
}
