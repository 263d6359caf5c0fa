import { useState } from 'react';
import { useRuntime } from '../app/RuntimeContext';
import { t } from '../i18n/i18n';
import { toIpcError } from '../ipc/errors';
import type { ModUpdate } from '../ipc/schemas';
import { queryKey } from '../state/queryKeys';
import { CodeConsentDialog } from './CodeConsentDialog';
import { refusedForConsent, useAction, useConsentRefusal, useStartJob } from './useAction';

export interface UpdateChoice {
  ref: string;
  name: string;
  codeConsent: boolean;
}

/**
 * Applies chosen updates. When one of them runs code the user is asked first and `updates_apply`
 * goes out with codeConsent true only after that; a refusal for want of consent (PERMISSION_DENIED
 * without details, in the reply or the job's end) asks and sends the same refs again.
 */
export function useApplyUpdates() {
  const { commands, queryClient } = useRuntime();
  const startJob = useStartJob();
  const action = useAction();
  const [asking, setAsking] = useState<UpdateChoice[] | null>(null);
  // The last job sent without consent, to ask when it ends refused for want of it.
  const watchUnconsented = useConsentRefusal<UpdateChoice[]>(setAsking);

  const send = (choices: UpdateChoice[], codeConsent: boolean) =>
    action.run(async () => {
      const refs = choices.map((c) => c.ref);
      try {
        const { jobId } = await commands.updates_apply({ refs, codeConsent });
        startJob(jobId, t('updates.jobTitle', { count: refs.length }), {
          kind: 'update',
          retry: () => void send(choices, codeConsent),
        });
        if (!codeConsent) watchUnconsented(jobId, choices);
      } catch (e) {
        const err = toIpcError(e);
        if (!codeConsent && refusedForConsent(err)) {
          setAsking(choices);
          return;
        }
        throw e;
      }
    });

  const apply = (offered: UpdateChoice[]) => {
    if (offered.length === 0) return;
    // Whether an update needs consent is the update list's word where the list is at hand; the
    // caller's guess stands only for an update the list does not hold.
    const listed = queryClient.getQueryData<ModUpdate[]>(queryKey('updates_check'));
    const choices = offered.map((c) => {
      const update = listed?.find((u) => u.ref === c.ref);
      return update ? { ...c, codeConsent: update.codeConsent } : c;
    });
    if (choices.some((c) => c.codeConsent)) setAsking(choices);
    else void send(choices, false);
  };

  const dialog = asking && (
    <CodeConsentDialog
      names={(asking.some((c) => c.codeConsent) ? asking.filter((c) => c.codeConsent) : asking).map((c) => c.name)}
      onClose={() => setAsking(null)}
      onConsent={() => {
        const chosen = asking;
        setAsking(null);
        void send(chosen, true);
      }}
    />
  );
  return { apply, busy: action.busy, error: action.error, clear: action.clear, dialog };
}
