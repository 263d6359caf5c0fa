import { useNavigate } from 'react-router';
import { useRuntime, useSession } from '../../app/RuntimeContext';
import type { DeepLink } from '../../ipc/schemas';
import { t } from '../../i18n/i18n';
import type { MessageKey } from '../../i18n/en';
import { Dialog } from '../../library/Dialog';

const e = encodeURIComponent;

/** Where a confirmed link leads. Installs and actions only open their control; the user acts there. */
export function deepLinkPath(link: DeepLink): string {
  switch (link.kind) {
    case 'mod':
      return `/mods/${e(link.owner)}/${e(link.slug)}${link.action ? `?action=${link.action}` : ''}`;
    case 'install':
      return `/mods/${e(link.owner)}/${e(link.slug)}?install=${e(link.version ?? '')}`;
    case 'studio':
      return `/studio/${e(link.projectId)}`;
    case 'collection':
      return `/collections/${e(link.id)}`;
    case 'user':
      return `/u/${e(link.handle)}`;
  }
}

function describe(link: DeepLink): string {
  switch (link.kind) {
    case 'mod':
      return link.action
        ? t('link.modAction', { mod: `${link.owner}/${link.slug}`, action: t(`link.action.${link.action}` as MessageKey) })
        : t('link.mod', { mod: `${link.owner}/${link.slug}` });
    case 'install':
      return link.version ? t('link.installVersion', { mod: `${link.owner}/${link.slug}`, version: link.version }) : t('link.install', { mod: `${link.owner}/${link.slug}` });
    case 'studio':
      return t('link.studio', { id: link.projectId });
    case 'collection':
      return t('link.collection', { id: link.id });
    case 'user':
      return t('link.user', { handle: link.handle });
  }
}

/** The first pending link and each one received: shown, and followed only when the user confirms. */
export function DeepLinkDialog() {
  const { session } = useRuntime();
  const { link } = useSession();
  const navigate = useNavigate();
  if (!link) return null;
  const close = () => session.set((s) => ({ ...s, link: null }));
  const confirm = () => {
    close();
    void navigate(deepLinkPath(link));
  };
  return (
    <Dialog title={t('link.title')} onClose={close}>
      <p>{describe(link)}</p>
      {link.src === 'web' && <p className="muted">{t('link.fromWeb')}</p>}
      <div className="dialog__actions">
        <button type="button" className="button button--quiet" onClick={close}>
          {t('link.dismiss')}
        </button>
        <button type="button" className="button button--primary" data-autofocus onClick={confirm}>
          {link.kind === 'install' ? t('link.confirm') : t('link.open')}
        </button>
      </div>
    </Dialog>
  );
}
