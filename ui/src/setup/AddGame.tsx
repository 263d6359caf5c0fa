import { useEffect, useRef, useState } from 'react';
import { z } from 'zod';
import { useRuntime } from '../app/RuntimeContext';
import { ErrorNotice } from '../components/ErrorNotice';
import { t } from '../i18n/i18n';
import type { MessageKey } from '../i18n/en';
import { parseShape } from '../ipc/commands';
import { detectedInstallSchema, type GameInstall } from '../ipc/schemas';
import { useAction } from '../library/useAction';
import { queryKey } from '../state/queryKeys';

const detectedSchema = z.array(detectedInstallSchema);
export type DetectedInstall = z.infer<typeof detectedSchema>[number];

export const storeLabel = (store: string) => t(`game.store.${store}` as MessageKey) ?? store;
export const buildLabel = (b: GameInstall['build']) =>
  b.version ? `${t('game.build', { version: b.version })}${b.status === 'prerelease' ? ` · ${t('game.prerelease')}` : ''}` : t('game.buildUnknown');

/**
 * Finds installs of the game and adds one (no picker needed for a found one), a picked folder, or
 * a folder dropped on the window.
 */
export function AddGame({ onAdded, autoDetect }: { onAdded?: (g: GameInstall) => void; autoDetect?: boolean }) {
  const { adapter, commands, queryClient } = useRuntime();
  const [found, setFound] = useState<DetectedInstall[] | null>(null);
  const detect = useAction();
  const add = useAction();
  const [started, setStarted] = useState(false);

  const runDetect = () =>
    void detect.run(async () => {
      setFound(parseShape(detectedSchema, await commands.games_detect()));
    });
  if (autoDetect && !started) {
    setStarted(true);
    runDetect();
  }
  const addPath = (path: string) =>
    void add.run(async () => {
      const g = await commands.games_add({ path });
      await queryClient.invalidateQueries({ queryKey: queryKey('games_list') });
      setFound((rows) => rows?.map((r) => (r.root === path ? { ...r, alreadyAdded: true } : r)) ?? rows);
      onAdded?.(g);
    });
  // A drop counts as the pick: the first dropped path is added as the game folder (a dropped file
  // is answered "Folder not found").
  const addDropped = useRef(addPath);
  useEffect(() => {
    addDropped.current = addPath;
  });
  useEffect(
    () =>
      adapter.onFileDrop((paths) => {
        const first = paths[0];
        if (first) addDropped.current(first);
      }),
    [adapter],
  );
  const pick = () =>
    void add.run(async () => {
      const path = await commands.pick_folder();
      if (!path) return;
      const g = await commands.games_add({ path });
      await queryClient.invalidateQueries({ queryKey: queryKey('games_list') });
      onAdded?.(g);
    });

  return (
    <div className="add-game">
      <div className="row">
        <button type="button" className="button" disabled={detect.busy} onClick={runDetect}>
          {detect.busy ? t('onboarding.detecting') : t('onboarding.detect')}
        </button>
        <button type="button" className="button" disabled={add.busy} onClick={pick}>
          {t('onboarding.pick')}
        </button>
      </div>
      <p className="muted">{t('onboarding.dropHint')}</p>
      {detect.error != null && <ErrorNotice error={detect.error} onRetry={runDetect} />}
      {found && found.length === 0 && <p className="muted">{t('onboarding.noneFound')}</p>}
      {found && found.length > 0 && (
        <ul className="detected" aria-label={t('onboarding.detect')}>
          {found.map((d) => (
            <li key={d.root} className="card detected__row" data-root={d.root}>
              <div>
                <p className="detected__store">{storeLabel(d.store)}</p>
                <p className="mono">{d.root}</p>
                <p className="muted">{buildLabel(d.build)}</p>
              </div>
              {d.alreadyAdded ? (
                <span className="chip chip--ok">{t('onboarding.added')}</span>
              ) : (
                <button type="button" className="button button--primary" disabled={add.busy} onClick={() => addPath(d.root)}>
                  {t('onboarding.add')}
                </button>
              )}
            </li>
          ))}
        </ul>
      )}
      {add.error != null && <ErrorNotice error={add.error} onPickAgain={pick} />}
    </div>
  );
}
