// Placing one day's timed occurrences in the week grid: at most two columns; a run of
// overlapping occurrences that would need more keeps its first column on the left and puts the
// others behind one "+{n}" slot on the right.
import { dayPart, MIN_BLOCK_MINUTES, type Timed } from "./dates";

export interface PlacedBlock<E> {
  event: E;
  top: number; // minutes from midnight, clipped to the hour range
  bottom: number;
  column: number;
  columns: number; // the width is span / columns of the day
  span: number;
  // The columns its run of overlapping occurrences needed (1: the block shows its end time and place).
  runColumns: number;
}

export interface OverflowSlot<E> {
  events: E[];
  top: number;
  bottom: number;
}

export interface DayLayout<E> {
  blocks: PlacedBlock<E>[];
  overflows: OverflowSlot<E>[];
}

interface Item<E> {
  event: E;
  top: number;
  bottom: number;
  column: number;
}

const overlaps = (a: { top: number; bottom: number }, b: { top: number; bottom: number }) =>
  a.top < b.bottom && b.top < a.bottom;

export function layoutDay<E extends Timed>(
  events: readonly E[],
  day: string,
  range: { first: number; last: number },
): DayLayout<E> {
  const low = range.first * 60;
  const high = range.last * 60;
  const items: Item<E>[] = [];
  const sorted = [...events].sort((a, b) =>
    a.occurrenceStart < b.occurrenceStart ? -1 : a.occurrenceStart > b.occurrenceStart ? 1 : 0,
  );
  for (const event of sorted) {
    const part = dayPart(event, day);
    if (!part) continue;
    const top = Math.max(part.start, low);
    if (top >= high) continue;
    const bottom = Math.min(Math.max(part.end, top + MIN_BLOCK_MINUTES), high);
    items.push({ event, top, bottom, column: 0 });
  }
  items.sort((a, b) => a.top - b.top);

  // Runs of vertically overlapping items; inside one, each takes the lowest free column.
  const runs: Item<E>[][] = [];
  let run: Item<E>[] = [];
  let reach = -Infinity;
  for (const item of items) {
    if (item.top >= reach && run.length > 0) {
      runs.push(run);
      run = [];
    }
    const busy = new Set(run.filter((o) => o.bottom > item.top).map((o) => o.column));
    let column = 0;
    while (busy.has(column)) column += 1;
    item.column = column;
    run.push(item);
    reach = Math.max(reach, item.bottom);
  }
  if (run.length > 0) runs.push(run);

  const layout: DayLayout<E> = { blocks: [], overflows: [] };
  for (const members of runs) {
    const columns = Math.max(...members.map((m) => m.column)) + 1;
    if (columns <= 2) {
      for (const m of members) {
        let span = 1;
        for (let c = m.column + 1; c < columns; c += 1) {
          if (members.some((o) => o !== m && o.column === c && overlaps(o, m))) break;
          span += 1;
        }
        layout.blocks.push({
          event: m.event,
          top: m.top,
          bottom: m.bottom,
          column: m.column,
          columns,
          span,
          runColumns: columns,
        });
      }
      continue;
    }
    const rest = members.filter((m) => m.column !== 0);
    for (const m of members)
      if (m.column === 0)
        layout.blocks.push({
          event: m.event,
          top: m.top,
          bottom: m.bottom,
          column: 0,
          columns: 2,
          span: 1,
          runColumns: columns,
        });
    layout.overflows.push({
      events: rest.map((m) => m.event),
      top: Math.min(...rest.map((m) => m.top)),
      bottom: Math.max(...rest.map((m) => m.bottom)),
    });
  }
  return layout;
}
