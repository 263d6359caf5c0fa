import { useState } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { useRuntime } from '../../app/RuntimeContext';
import { queryKey } from '../../state/queryKeys';
import { storeAnswer } from '../../state/storeAnswer';
import { t } from '../../i18n/i18n';
import { ErrorNotice } from '../ErrorNotice';
import { Dialog } from '../../library/Dialog';

/** Turns on "showNsfw" only after the user confirms being an adult who wants to see it. */
export function MatureConfirm({ onClose }: { onClose: () => void }) {
  const { commands } = useRuntime();
  const queryClient = useQueryClient();
  const [error, setError] = useState<unknown>(null);
  const confirm = () =>
    commands
      .settings_set({ patch: { showNsfw: true } })
      .then((s) => {
        storeAnswer(queryClient, queryKey('settings_get'), s);
        onClose();
      })
      .catch(setError);
  return (
    <Dialog title={t('cat.mature.title')} onClose={onClose}>
      <p>{t('cat.mature.body')}</p>
      {error != null && <ErrorNotice error={error} />}
      <div className="dialog__actions">
        <button type="button" className="button button--quiet" onClick={onClose}>
          {t('cat.cancel')}
        </button>
        <button type="button" className="button button--primary" onClick={() => void confirm()}>
          {t('cat.mature.confirm')}
        </button>
      </div>
    </Dialog>
  );
}
