import { useSession, useRuntime } from '../app/RuntimeContext';
import { ErrorNotice } from '../components/ErrorNotice';
import { t } from '../i18n/i18n';
import { Dialog } from '../library/Dialog';

/** A link the page handed to the desktop that did not open: why, and its address to copy. */
export function OpenFailedDialog() {
  const { session } = useRuntime();
  const { openFailure } = useSession();
  if (!openFailure) return null;
  const close = () => session.set((s) => ({ ...s, openFailure: null }));
  return (
    <Dialog
      title={t('open.dialogTitle')}
      onClose={close}
      actions={
        <button type="button" className="button button--primary" onClick={close}>
          {t('common.close')}
        </button>
      }
    >
      <ErrorNotice error={openFailure.error} unopened={{ kind: 'link', target: openFailure.url }} />
    </Dialog>
  );
}
