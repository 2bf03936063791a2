// A pop-up menu: opens from a click, the keyboard's menu key or Shift+F10; the arrows move
// between items, Enter or Space chooses, Escape closes and gives the focus back.
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { isMenuKey } from "./focus";

export interface MenuItem {
  id: string;
  label: string;
  disabled?: boolean;
  danger?: boolean;
  // The key that does the same outside the menu, shown beside the label.
  shortcut?: string;
  // Why a disabled item is disabled.
  hint?: string | undefined;
  separatorBefore?: boolean;
}

export interface MenuProps {
  label: string;
  items: readonly MenuItem[];
  onChoose(id: string): void;
  onClose(): void;
  // Where to draw it, in page pixels; the opener decides.
  position?: { x: number; y: number };
}

export function Menu({ label, items, onChoose, onClose, position }: MenuProps) {
  const list = useRef<HTMLUListElement>(null);
  const [active, setActive] = useState(() =>
    Math.max(
      0,
      items.findIndex((i) => !i.disabled),
    ),
  );
  useEffect(() => {
    const opener = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    return () => {
      if (opener && opener.isConnected) opener.focus();
    };
  }, []);
  useEffect(() => {
    list.current?.querySelectorAll<HTMLElement>("[role=menuitem]")[active]?.focus();
  }, [active]);
  // Kept 8 pixels inside the window, and closed when the window loses the focus.
  const [place, setPlace] = useState(position);
  useLayoutEffect(() => {
    const el = list.current;
    if (!el || !position) return;
    const rect = el.getBoundingClientRect();
    const x = Math.max(8, Math.min(position.x, window.innerWidth - 8 - rect.width));
    const y = Math.max(8, Math.min(position.y, window.innerHeight - 8 - rect.height));
    if (x !== position.x || y !== position.y) setPlace({ x, y });
  }, [position]);
  useEffect(() => {
    window.addEventListener("blur", onClose);
    return () => window.removeEventListener("blur", onClose);
  }, [onClose]);
  const move = (delta: number) => {
    if (items.length === 0) return;
    let next = active;
    for (let i = 0; i < items.length; i += 1) {
      next = (next + delta + items.length) % items.length;
      if (!items[next]?.disabled) break;
    }
    setActive(next);
  };
  const onKeyDown = (event: React.KeyboardEvent) => {
    const keys: Record<string, () => void> = {
      ArrowDown: () => move(1),
      ArrowUp: () => move(-1),
      Home: () => setActive(0),
      End: () => setActive(items.length - 1),
      Escape: onClose,
      Tab: onClose,
    };
    const action = keys[event.key];
    if (!action) return;
    if (event.key !== "Tab") event.preventDefault();
    action();
  };
  return (
    <>
      <div className="kit-menu-backdrop" onMouseDown={onClose} />
      <ul
        ref={list}
        className="kit-menu"
        role="menu"
        aria-label={label}
        onKeyDown={onKeyDown}
        style={place ? { left: place.x, top: place.y } : undefined}
      >
        {items.map((item, index) => (
          <li
            key={item.id}
            role="menuitem"
            tabIndex={index === active ? 0 : -1}
            aria-disabled={item.disabled || undefined}
            title={item.hint}
            className={[
              "kit-menu-item",
              item.danger ? "kit-menu-danger" : "",
              item.separatorBefore ? "kit-menu-separated" : "",
            ]
              .filter(Boolean)
              .join(" ")}
            onClick={() => {
              if (item.disabled) return;
              onClose();
              onChoose(item.id);
            }}
            onKeyDown={(event) => {
              if ((event.key === "Enter" || event.key === " ") && !item.disabled) {
                event.preventDefault();
                onClose();
                onChoose(item.id);
              }
            }}
          >
            {item.label}
            {item.shortcut ? (
              <span className="kit-menu-shortcut" aria-hidden="true">
                {item.shortcut}
              </span>
            ) : null}
            {item.hint && item.disabled ? (
              <span className="kit-menu-hint" aria-hidden="true">
                {item.hint}
              </span>
            ) : null}
          </li>
        ))}
      </ul>
    </>
  );
}

// Opens a context menu from the right button or the keyboard, at the pointer or the element.
export function useContextMenu(): {
  at: { x: number; y: number } | null;
  open(event: React.MouseEvent | React.KeyboardEvent): void;
  close(): void;
  triggerProps: { onContextMenu(e: React.MouseEvent): void; onKeyDown(e: React.KeyboardEvent): void };
} {
  const [at, setAt] = useState<{ x: number; y: number } | null>(null);
  const open = (event: React.MouseEvent | React.KeyboardEvent) => {
    event.preventDefault();
    if ("clientX" in event) setAt({ x: event.clientX, y: event.clientY });
    else {
      const rect = (event.currentTarget as HTMLElement).getBoundingClientRect();
      setAt({ x: rect.left + 8, y: rect.bottom });
    }
  };
  return {
    at,
    open,
    close: () => setAt(null),
    triggerProps: {
      onContextMenu: open,
      onKeyDown: (event) => {
        if (isMenuKey(event)) open(event);
      },
    },
  };
}

export function MenuButton({
  children,
  ...props
}: { children: ReactNode } & React.ButtonHTMLAttributes<HTMLButtonElement>) {
  return (
    <button type="button" aria-haspopup="menu" {...props}>
      {children}
    </button>
  );
}
