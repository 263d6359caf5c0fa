import type { MouseEvent } from 'react';
import { useCommand, useRuntime } from '../app/RuntimeContext';
import { startWindowDrag } from '../ipc/shellAdapter';
import { t } from '../i18n/i18n';
import { Icon } from './Icons';

/** The frameless window's title bar: drag region and the three window buttons. */
export function TitleBar() {
  const { adapter, commands } = useRuntime();
  const info = useCommand('app_info', undefined, { staleTime: Infinity });
  const onMouseDown = (e: MouseEvent<HTMLDivElement>) => {
    if (e.button !== 0 || (e.target as Element).closest('button')) return;
    if (e.detail >= 2) void commands.window_toggle_maximize().catch(() => {});
    else startWindowDrag(adapter);
  };
  return (
    // The drag region is a pointer affordance only; the window buttons stay reachable by keyboard.
    // eslint-disable-next-line jsx-a11y/no-static-element-interactions
    <div className="titlebar" data-drag-region onMouseDown={onMouseDown}>
      <img className="titlebar__logo" src="/logo.svg" alt="" width={18} height={18} />
      <span className="titlebar__title">{t('app.name')}</span>
      {info.data?.demo && (
        <span className="titlebar__demo" data-demo>
          {t('demo.badge')}
        </span>
      )}
      <div className="titlebar__buttons">
        <button type="button" className="titlebar__button" aria-label={t('window.minimize')} onClick={() => void commands.window_minimize().catch(() => {})}>
          <Icon name="minimize" size={14} />
        </button>
        <button type="button" className="titlebar__button" aria-label={t('window.maximize')} onClick={() => void commands.window_toggle_maximize().catch(() => {})}>
          <Icon name="maximize" size={14} />
        </button>
        <button type="button" className="titlebar__button titlebar__button--close" aria-label={t('window.close')} onClick={() => void commands.window_close().catch(() => {})}>
          <Icon name="close" size={14} />
        </button>
      </div>
    </div>
  );
}
