import { useEffect, useRef, useState, type ReactNode } from 'react';

interface Props<T> {
  items: T[];
  rowHeight: number;
  /** Rows drawn above and below the visible ones. */
  overscan?: number;
  label: string;
  className?: string;
  keyOf: (item: T) => string;
  row: (item: T, index: number) => ReactNode;
  /** Index to keep in view, e.g. the row that has focus. */
  scrollTo?: number | null;
  /** The rows are about to change (a newer answer is on its way): said to assistive technology. */
  busy?: boolean;
}

/** A list that draws only the rows in view, so 5,000 mods scroll as 50 do. */
export function VirtualList<T>({ items, rowHeight, overscan = 8, label, className, keyOf, row, scrollTo, busy }: Props<T>) {
  const box = useRef<HTMLDivElement>(null);
  const [scrollTop, setScrollTop] = useState(0);
  const [height, setHeight] = useState(600);
  useEffect(() => {
    const el = box.current;
    if (!el) return;
    const measure = () => setHeight(el.clientHeight || 600);
    measure();
    const ro = typeof ResizeObserver === 'function' ? new ResizeObserver(measure) : null;
    ro?.observe(el);
    return () => ro?.disconnect();
  }, []);
  useEffect(() => {
    const el = box.current;
    if (!el || scrollTo == null || scrollTo < 0) return;
    const top = scrollTo * rowHeight;
    if (top < el.scrollTop) el.scrollTop = top;
    else if (top + rowHeight > el.scrollTop + el.clientHeight) el.scrollTop = top + rowHeight - el.clientHeight;
  }, [scrollTo, rowHeight]);
  const first = Math.max(0, Math.floor(scrollTop / rowHeight) - overscan);
  const last = Math.min(items.length, Math.ceil((scrollTop + height) / rowHeight) + overscan);
  return (
    <div ref={box} className={`vlist ${className ?? ''}`} onScroll={(e) => setScrollTop(e.currentTarget.scrollTop)}>
      <div role="list" aria-label={label} aria-busy={busy || undefined} className="vlist__inner" style={{ height: items.length * rowHeight }}>
        {items.slice(first, last).map((item, i) => (
          <div
            key={keyOf(item)}
            role="listitem"
            aria-setsize={items.length}
            aria-posinset={first + i + 1}
            className="vlist__row"
            style={{ top: (first + i) * rowHeight, height: rowHeight }}
          >
            {row(item, first + i)}
          </div>
        ))}
      </div>
    </div>
  );
}
