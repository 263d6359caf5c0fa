import { useEffect, useMemo, useRef, useState } from 'react';
import { Icon } from '../frame/Icons';
import { useCommand, useRuntime } from '../app/RuntimeContext';
import { ErrorNotice } from '../components/ErrorNotice';
import { EmptyState, ErrorState, LoadingState } from '../components/States';
import { t } from '../i18n/i18n';
import { toIpcError } from '../ipc/errors';
import type { z } from 'zod';
import type { loadOrderSchema } from '../ipc/schemas';
import { IssueList } from '../library/IssueList';
import { asLoadOrderIssues } from '../library/records';
import { useAction } from '../library/useAction';
import { VirtualList } from '../library/VirtualList';
import { sourceChip, useSameNames } from '../library/sameNames';
import { queryKey } from '../state/queryKeys';
import { PageShell } from '../frame/PageShell';
import '../library/library.css';

type LoadOrder = z.infer<typeof loadOrderSchema>;
type Entry = LoadOrder['entries'][number];

const ROW_HEIGHT = 48;

/**
 * The file conflicts of the order. When the order itself could not be read for the reason this
 * fails too (signed out, say), the page says it once, above, and shows no empty section for them.
 */
function Conflicts({ names, orderError }: { names: Map<string, string>; orderError: unknown }) {
  const conflicts = useCommand('conflicts_get');
  const sameNames = useSameNames();
  const saidAbove = orderError != null && conflicts.error != null && toIpcError(orderError).code === toIpcError(conflicts.error).code;
  const [q, setQ] = useState('');
  const needle = q.trim().toLocaleLowerCase();
  const name = (ref: string) => sameNames.named(ref, names.get(ref) ?? ref);
  const shown = (conflicts.data ?? []).filter(
    (c) =>
      !needle ||
      c.target.toLocaleLowerCase().includes(needle) ||
      [c.winner, ...c.losers].some((r) => name(r).toLocaleLowerCase().includes(needle) || r.includes(needle)),
  );
  if (saidAbove) return null;
  return (
    <section className="section" aria-labelledby="conflicts-title">
      <h2 id="conflicts-title">{t('loadOrder.conflicts')}</h2>
      <input type="search" aria-label={t('loadOrder.searchConflicts')} placeholder={t('loadOrder.searchConflicts')} value={q} onChange={(e) => setQ(e.target.value)} />
      {conflicts.isError && <ErrorState error={conflicts.error} onRetry={() => void conflicts.refetch()} />}
      {conflicts.data && shown.length === 0 && <EmptyState title={conflicts.data.length ? t('loadOrder.noConflictMatch') : t('loadOrder.noConflicts')} />}
      <ul className="conflicts">
        {shown.map((c) => (
          <li key={c.target} data-target={c.target}>
            <span className="mono">{c.target}</span>
            <span>
              {t('loadOrder.winner')}: <strong>{name(c.winner)}</strong>
            </span>
            <span className="muted">
              {t('loadOrder.losers')}: {c.losers.map(name).join(', ')}
            </span>
          </li>
        ))}
      </ul>
    </section>
  );
}

/**
 * The active profile's load order: later entries win. Moves by drag or Alt+Up/Down; a locked row
 * does not move (a move of another row may still shift it), and the page shows the order the
 * native side answers, never a guess, keeping focus on the row that moved.
 */
export default function LoadOrderPage() {
  const { commands, queryClient } = useRuntime();
  const order = useCommand('load_order_get');
  const info = useCommand('app_info', undefined, { staleTime: Infinity });
  const action = useAction();
  const [dragRef, setDragRef] = useState<string | null>(null);
  const [focusRef, setFocusRef] = useState<string | null>(null);
  const list = useRef<HTMLDivElement>(null);
  const entries = useMemo(() => order.data?.entries ?? [], [order.data]);
  const { sourceOf, named } = useSameNames();
  const names = useMemo(() => new Map(entries.map((e) => [e.ref, e.name])), [entries]);
  const issues = useMemo(() => {
    try {
      return asLoadOrderIssues(order.data?.issues ?? []);
    } catch {
      return [];
    }
  }, [order.data]);

  // What the last automatic sort did, said under the toolbar until the next move or lock.
  const [sorted, setSorted] = useState<number | null>(null);
  const apply = (work: () => Promise<LoadOrder>, focus?: string) =>
    void action.run(async () => {
      // A move or a lock after a sort: what the sort did is no longer the news.
      setSorted(null);
      const next = await work();
      queryClient.setQueryData(queryKey('load_order_get'), next);
      if (focus) setFocusRef(focus);
    });
  const autoSort = () =>
    void action.run(async () => {
      setSorted(null);
      const before = new Map(entries.map((e) => [e.ref, e.position]));
      const next = await commands.load_order_auto_sort();
      queryClient.setQueryData(queryKey('load_order_get'), next);
      setSorted(next.entries.filter((e) => before.get(e.ref) !== e.position).length);
    });
  const move = (e: Entry, position: number) => {
    if (e.locked || position < 1 || position > entries.length || position === e.position) return;
    apply(() => commands.load_order_move({ modRef: e.ref, position }), e.ref);
  };

  useEffect(() => {
    if (!focusRef) return;
    const el = list.current?.querySelector<HTMLElement>(`[data-handle="${CSS.escape(focusRef)}"]`);
    if (el) {
      el.focus();
      setFocusRef(null);
    }
  }, [focusRef, order.data]);

  const onKey = (e: React.KeyboardEvent, entry: Entry) => {
    if (!e.altKey || (e.key !== 'ArrowUp' && e.key !== 'ArrowDown')) return;
    e.preventDefault();
    move(entry, entry.position + (e.key === 'ArrowDown' ? 1 : -1));
  };

  const row = (e: Entry) => {
    const from = sourceOf(e.ref);
    const label = named(e.ref, e.name);
    return (
      <div
        className={`lo-row${e.locked ? ' lo-row--locked' : ''}${dragRef === e.ref ? ' lo-row--dragging' : ''}`}
        data-ref={e.ref}
        draggable={!e.locked && !action.busy}
        onDragStart={(ev) => {
          if (e.locked) return ev.preventDefault();
          ev.dataTransfer.setData('text/plain', e.ref);
          setDragRef(e.ref);
        }}
        onDragEnd={() => setDragRef(null)}
        onDragOver={(ev) => dragRef && ev.preventDefault()}
        onDrop={(ev) => {
          ev.preventDefault();
          const moving = entries.find((x) => x.ref === dragRef);
          setDragRef(null);
          if (moving) move(moving, e.position);
        }}
      >
        <span className="lo-row__pos">{e.position}</span>
        <button
          type="button"
          className="lo-row__handle"
          data-handle={e.ref}
          aria-label={t(e.locked ? 'loadOrder.handleLocked' : 'loadOrder.handle', { name: label, position: e.position })}
          aria-keyshortcuts="Alt+ArrowUp Alt+ArrowDown"
          aria-disabled={e.locked || action.busy}
          onKeyDown={(ev) => onKey(ev, e)}
        >
          <Icon name={e.locked ? 'lock' : 'grip'} size={16} />
        </button>
        <span className="lo-row__name">
          <strong>{e.name}</strong> <span className="muted">{e.version}</span>
        </span>
        {from && (
          <span className="chip" data-mark="source">
            {sourceChip(from)}
          </span>
        )}
        {!e.enabled && <span className="chip">{t('loadOrder.disabled')}</span>}
        <span className="lo-row__conflicts" title={t('loadOrder.conflictCounts')}>
          {t('loadOrder.won', { count: e.conflictsWon })} · {t('loadOrder.lost', { count: e.conflictsLost })}
        </span>
        <button type="button" className="button button--quiet" disabled={e.locked || e.position <= 1 || action.busy} onClick={() => move(e, e.position - 1)} aria-label={t('loadOrder.up', { name: label })}>
          ↑
        </button>
        <button
          type="button"
          className="button button--quiet"
          disabled={e.locked || e.position >= entries.length || action.busy}
          onClick={() => move(e, e.position + 1)}
          aria-label={t('loadOrder.down', { name: label })}
        >
          ↓
        </button>
        <button
          type="button"
          className="button button--quiet"
          aria-pressed={e.locked}
          disabled={action.busy}
          onClick={() => apply(() => commands.load_order_set_locked({ modRef: e.ref, locked: !e.locked }), e.ref)}
        >
          {e.locked ? t('loadOrder.unlock') : t('loadOrder.lock')}
        </button>
      </div>
    );
  };

  return (
    <PageShell title={t('nav.loadOrder')}>
      <div className="toolbar">
        <p className="muted">{t('loadOrder.help')}</p>
        {info.data?.flags.loadOrderAutoSort && (
          <button type="button" className="button" disabled={action.busy || entries.length === 0} onClick={autoSort}>
            {action.busy && sorted === null ? t('loadOrder.sorting') : t('loadOrder.autoSort')}
          </button>
        )}
      </div>
      <p role="status" className="muted lo-sorted">
        {sorted === null ? '' : sorted === 0 ? t('loadOrder.sortedNone') : t('loadOrder.sortedMoved', { count: sorted })}
      </p>
      {issues.length > 0 && <IssueList issues={issues} label={t('loadOrder.issues')} />}
      {!!action.error && <ErrorNotice error={action.error} />}
      {order.isPending && <LoadingState />}
      {order.isError && <ErrorState error={order.error} onRetry={() => void order.refetch()} />}
      {order.data && entries.length === 0 && <EmptyState title={t('loadOrder.empty')} />}
      {entries.length > 0 && (
        <div ref={list} aria-busy={action.busy}>
          <VirtualList
            items={entries}
            rowHeight={ROW_HEIGHT}
            label={t('nav.loadOrder')}
            keyOf={(e) => e.ref}
            row={row}
            className="lo-list"
            scrollTo={focusRef ? entries.findIndex((e) => e.ref === focusRef) : null}
          />
        </div>
      )}
      <Conflicts names={names} orderError={order.error} />
    </PageShell>
  );
}
