import { useEffect, useId, useMemo, useState } from 'react';
import { useNavigate } from 'react-router';
import { useCommand } from '../app/RuntimeContext';
import { t } from '../i18n/i18n';
import type { MessageKey } from '../i18n/en';
import { Dialog } from './Dialog';
import { useDebounced } from './hooks';
import { useGameActions } from './useGameActions';

interface Entry {
  id: string;
  label: string;
  hint: string;
  run: () => void;
}

const PAGES: [string, MessageKey][] = [
  ['/', 'nav.dashboard'],
  ['/mods', 'nav.mods'],
  ['/load-order', 'nav.loadOrder'],
  ['/downloads', 'nav.downloads'],
  ['/updates', 'nav.updates'],
  ['/profiles', 'nav.profiles'],
  ['/browse', 'nav.browse'],
  ['/studio', 'nav.studio'],
  ['/settings', 'nav.settings'],
];

/** Ctrl+K: go to a page or a mod, play, deploy, restore or look for updates, by keyboard. */
export function CommandPalette() {
  const [open, setOpen] = useState(false);
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if ((e.ctrlKey || e.metaKey) && !e.altKey && e.key.toLowerCase() === 'k') {
        e.preventDefault();
        setOpen((o) => !o);
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);
  return open ? <Palette onClose={() => setOpen(false)} /> : null;
}

function Palette({ onClose }: { onClose: () => void }) {
  const navigate = useNavigate();
  const game = useGameActions();
  const [text, setText] = useState('');
  const [active, setActive] = useState(0);
  const q = useDebounced(text.trim(), 150);
  const listId = useId();
  const mods = useCommand('mods_list', { query: { scope: 'mods', q } }, { enabled: q !== '' });

  const entries = useMemo(() => {
    const go = (to: string) => () => {
      onClose();
      void navigate(to);
    };
    const act = (f: () => void) => () => {
      onClose();
      f();
    };
    const base: Entry[] = [
      ...PAGES.map(([to, key]) => ({ id: `page:${to}`, label: t(key), hint: t('palette.page'), run: go(to) })),
      { id: 'act:play', label: t('dashboard.playModded'), hint: t('palette.action'), run: act(() => game.startPlay('modded')) },
      { id: 'act:playClean', label: t('dashboard.playClean'), hint: t('palette.action'), run: act(() => game.startPlay('clean')) },
      { id: 'act:deploy', label: t('dashboard.deployNow'), hint: t('palette.action'), run: act(game.deploy) },
      // Restoring takes every mod out of the game: the dashboard asks first.
      { id: 'act:restore', label: t('dashboard.restore'), hint: t('palette.action'), run: go('/?confirm=restore') },
      {
        id: 'act:updates',
        label: t('updates.check'),
        hint: t('palette.action'),
        run: go('/updates?check'),
      },
    ];
    const needle = text.trim().toLocaleLowerCase();
    const matched = needle ? base.filter((e) => e.label.toLocaleLowerCase().includes(needle)) : base;
    const modEntries: Entry[] = (q ? (mods.data?.items ?? []) : []).slice(0, 8).map((m) => ({
      id: `mod:${m.ref}`,
      label: m.name,
      hint: t('palette.mod'),
      run: go(`/mods?focus=${encodeURIComponent(m.ref)}`),
    }));
    return [...matched, ...modEntries];
  }, [text, q, mods.data, game, navigate, onClose]);

  const current = Math.min(active, Math.max(entries.length - 1, 0));
  const onKeyDown = (e: React.KeyboardEvent) => {
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      const n = entries.length;
      if (n) setActive((current + (e.key === 'ArrowDown' ? 1 : -1) + n) % n);
    } else if (e.key === 'Enter') {
      e.preventDefault();
      entries[current]?.run();
    }
  };
  return (
    <Dialog title={t('palette.title')} onClose={onClose}>
      <input
        className="palette__input"
        role="combobox"
        aria-expanded="true"
        aria-controls={listId}
        aria-autocomplete="list"
        aria-label={t('palette.placeholder')}
        aria-activedescendant={entries[current] ? `${listId}-${current}` : undefined}
        placeholder={t('palette.placeholder')}
        value={text}
        onChange={(e) => {
          setText(e.target.value);
          setActive(0);
        }}
        onKeyDown={onKeyDown}
        data-autofocus
      />
      <ul id={listId} role="listbox" className="palette__list" aria-label={t('palette.title')}>
        {entries.map((e, i) => (
          // Options are chosen with the arrow keys and Enter in the input above.
          // eslint-disable-next-line jsx-a11y/click-events-have-key-events
          <li
            key={e.id}
            id={`${listId}-${i}`}
            role="option"
            aria-selected={i === current}
            className="palette__item"
            onClick={e.run}
            onMouseMove={() => setActive(i)}
          >
            <span>{e.label}</span>
            <span className="muted">{e.hint}</span>
          </li>
        ))}
      </ul>
    </Dialog>
  );
}
