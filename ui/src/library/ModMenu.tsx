import { useEffect, useId, useLayoutEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { useNavigate } from 'react-router';
import { useCommand, useRuntime } from '../app/RuntimeContext';
import { ErrorNotice } from '../components/ErrorNotice';
import { ReportDialog } from '../components/catalog/ReportDialog';
import { isOpenFailure, toIpcError } from '../ipc/errors';
import { t } from '../i18n/i18n';
import { useSameNames } from './sameNames';
import type { LibraryMod } from '../ipc/schemas';
import { ConfirmDialog } from './ConfirmDialog';
import { PolicySaved } from './PolicySaved';
import { Dialog } from './Dialog';
import { useAction, useRefreshLibrary } from './useAction';
import { useApplyUpdates } from './useApplyUpdates';

type Policy = 'auto' | 'notify' | 'never';

/** What an uninstall removes, the mod told apart from another of the same name. */
function UninstallQuestion({ mod }: { mod: LibraryMod }) {
  const { named } = useSameNames();
  return <p>{t('uninstall.body', { names: named(mod.ref, mod.name) })}</p>;
}

/** The actions on one installed mod, as a menu button. */
export function ModMenu({ mod, onRemoved }: { mod: LibraryMod; onRemoved?: () => void }) {
  const { commands } = useRuntime();
  const refreshLibrary = useRefreshLibrary();
  const navigate = useNavigate();
  const [open, setOpen] = useState(false);
  const [confirm, setConfirm] = useState(false);
  const [reporting, setReporting] = useState(false);
  const action = useAction();
  const updates = useApplyUpdates();
  // The mod's folder, once opening it failed: its detail names it, for the notice to offer it.
  const [askedFolder, setAskedFolder] = useState(false);
  const folderFailed = askedFolder && isOpenFailure(toIpcError(action.error));
  const detail = useCommand('mod_get', { modRef: mod.ref }, { enabled: folderFailed });
  const menuId = useId();
  const buttonRef = useRef<HTMLButtonElement>(null);
  const menuRef = useRef<HTMLDivElement>(null);

  // The menu is drawn over the page, against the window: inside its row it would be cut off by the
  // scrolling list (the last rows' menus half hidden). It opens below its button, or above it where
  // the window has no room below, and closes when what is under it scrolls away or the player
  // presses elsewhere.
  useLayoutEffect(() => {
    if (!open) return;
    const button = buttonRef.current?.getBoundingClientRect();
    const menu = menuRef.current;
    if (!button || !menu) return;
    const gap = 4;
    const height = menu.offsetHeight;
    const below = button.bottom + gap;
    const above = button.top - gap - height;
    const top = below + height <= window.innerHeight ? below : above >= 0 ? above : Math.max(gap, window.innerHeight - height - gap);
    menu.style.top = `${top}px`;
    menu.style.right = `${Math.max(gap, window.innerWidth - button.right)}px`;
  }, [open]);
  useEffect(() => {
    if (!open) return;
    menuRef.current?.querySelector<HTMLElement>('[role^="menuitem"]')?.focus({ preventScroll: true });
    const placed = buttonRef.current?.getBoundingClientRect();
    const moved = () => {
      const now = buttonRef.current?.getBoundingClientRect();
      return !placed || !now || Math.abs(now.top - placed.top) > 1 || Math.abs(now.left - placed.left) > 1;
    };
    const away = (e: Event) => {
      const at = e.target as Node;
      if (menuRef.current?.contains(at) || (e.type === 'pointerdown' && buttonRef.current?.contains(at))) return;
      if (e.type === 'scroll' && !moved()) return;
      setOpen(false);
    };
    window.addEventListener('scroll', away, true);
    window.addEventListener('resize', away);
    window.addEventListener('pointerdown', away, true);
    return () => {
      window.removeEventListener('scroll', away, true);
      window.removeEventListener('resize', away);
      window.removeEventListener('pointerdown', away, true);
    };
  }, [open]);

  const close = () => {
    setOpen(false);
    buttonRef.current?.focus();
  };
  const act = (work: () => Promise<unknown>, folder = false) => {
    close();
    setAskedFolder(folder);
    void action.run(work);
  };
  const onMenuKey = (e: React.KeyboardEvent) => {
    const items = [...(menuRef.current?.querySelectorAll<HTMLElement>('[role^="menuitem"]') ?? [])];
    const at = items.indexOf(document.activeElement as HTMLElement);
    if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      close();
    } else if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      const next = (at + (e.key === 'ArrowDown' ? 1 : -1) + items.length) % items.length;
      items[next]?.focus();
    } else if (e.key === 'Home' || e.key === 'End') {
      e.preventDefault();
      items[e.key === 'Home' ? 0 : items.length - 1]?.focus();
    } else if (e.key === 'Tab') {
      // Tab goes on from the button, where the menu stands in the page's order.
      close();
    }
  };
  // The policy last set from this menu, said beside its button until the menu opens again.
  const [policySet, setPolicySet] = useState<Policy | null>(null);
  const choosePolicy = (e: React.MouseEvent<HTMLButtonElement>) => {
    const p = e.currentTarget.dataset.policy as Policy;
    setPolicySet(null);
    act(async () => {
      await commands.mod_set_update_policy({ modRef: mod.ref, policy: p });
      setPolicySet(p);
      refreshLibrary();
    });
  };
  const [owner, slug] = mod.ref.split('/');
  const policy: Policy | null = mod.updatePolicy ?? null;

  return (
    <div className="menu-anchor">
      <button
        ref={buttonRef}
        type="button"
        className="icon-button"
        aria-haspopup="menu"
        aria-expanded={open}
        aria-controls={open ? menuId : undefined}
        aria-label={t('modMenu.label', { name: mod.name })}
        onClick={() => {
          setPolicySet(null);
          setOpen((o) => !o);
        }}
      >
        <span aria-hidden="true">⋯</span>
      </button>
      {policySet && <PolicySaved policy={policySet} />}
      {open &&
        createPortal(
        // The menu handles its own arrow keys.
        // eslint-disable-next-line jsx-a11y/interactive-supports-focus
        <div ref={menuRef} id={menuId} className="menu menu--floating" role="menu" aria-label={mod.name} onKeyDown={onMenuKey}>
          {mod.updateAvailable && (
            <button
              type="button"
              role="menuitem"
              tabIndex={-1}
              disabled={updates.busy}
              onClick={() => {
                close();
                updates.apply([{ ref: mod.ref, name: mod.name, codeConsent: mod.hasCode }]);
              }}
            >
              {t('modMenu.update', { version: mod.updateAvailable })}
            </button>
          )}
          <button
            type="button"
            role="menuitem"
            tabIndex={-1}
            disabled={action.busy}
            onClick={() => act(() => commands.mod_pin({ modRef: mod.ref, version: mod.pinned ? null : mod.version }))}
          >
            {mod.pinned ? t('modMenu.unpin') : t('modMenu.pin', { version: mod.version })}
          </button>
          {mod.source === 'platform' &&
            (['auto', 'notify', 'never'] as const).map((p) => (
              <button
                key={p}
                type="button"
                role="menuitemradio"
                aria-checked={policy === p}
                tabIndex={-1}
                data-policy={p}
                disabled={action.busy}
                onClick={choosePolicy}
              >
                {t(`policy.${p}`)}
              </button>
            ))}
          {mod.rollbackTo != null && (
            <button
              type="button"
              role="menuitem"
              tabIndex={-1}
              disabled={action.busy}
              onClick={() =>
                act(async () => {
                  await commands.mod_rollback({ modRef: mod.ref });
                  refreshLibrary();
                })
              }
            >
              {t('modMenu.rollback', { version: mod.rollbackTo })}
            </button>
          )}
          {mod.source === 'platform' && owner && slug && (
            <button
              type="button"
              role="menuitem"
              tabIndex={-1}
              onClick={() => {
                close();
                void navigate(`/mods/${encodeURIComponent(owner)}/${encodeURIComponent(slug)}`);
              }}
            >
              {t('modMenu.catalogue')}
            </button>
          )}
          {mod.source === 'platform' && (
            <button
              type="button"
              role="menuitem"
              tabIndex={-1}
              onClick={() => {
                close();
                setReporting(true);
              }}
            >
              {t('modMenu.report')}
            </button>
          )}
          <button type="button" role="menuitem" tabIndex={-1} disabled={action.busy} onClick={() => act(() => commands.mod_open_folder({ modRef: mod.ref }), true)}>
            {t('modMenu.openFolder')}
          </button>
          <button
            type="button"
            role="menuitem"
            tabIndex={-1}
            className="menu__danger"
            disabled={action.busy}
            onClick={() => {
              setOpen(false);
              setConfirm(true);
            }}
          >
            {t('modMenu.uninstall')}
          </button>
        </div>,
          document.body,
        )}
      {confirm && (
        <ConfirmDialog
          title={t('uninstall.title', { count: 1 })}
          confirmLabel={t('uninstall.confirm')}
          danger
          disabled={action.busy}
          onClose={() => setConfirm(false)}
          onConfirm={() => {
            setConfirm(false);
            void action.run(async () => {
              await commands.mods_uninstall({ refs: [mod.ref] });
              onRemoved?.();
            });
          }}
        >
          <UninstallQuestion mod={mod} />
        </ConfirmDialog>
      )}
      {/* The report goes to the catalogue's moderators about the project the mod was installed from. */}
      {reporting && createPortal(<ReportDialog subjectKind="project" subjectId={mod.ref} onClose={() => setReporting(false)} />, document.body)}
      {/* A row action's failure opens over the page, outside the row: drawn inside it, it would
          cover the next rows of the list. Closed, it goes until the next failure. */}
      {(!!action.error || !!updates.error) &&
        createPortal(
        <Dialog
          title={t('modMenu.failed', { name: mod.name })}
          onClose={() => {
            action.clear();
            updates.clear();
          }}
          actions={
            <button
              type="button"
              className="button button--primary"
              onClick={() => {
                action.clear();
                updates.clear();
              }}
            >
              {t('common.close')}
            </button>
          }
        >
          {!!action.error && <ErrorNotice error={action.error} unopened={askedFolder ? { kind: 'folder', target: detail.data?.stagingPath } : undefined} />}
          {!!updates.error && <ErrorNotice error={updates.error} />}
        </Dialog>,
          document.body,
        )}
      {updates.dialog}
    </div>
  );
}
