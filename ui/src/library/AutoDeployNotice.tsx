import { useState } from 'react';
import { Link, useLocation } from 'react-router';
import { useCommand } from '../app/RuntimeContext';
import { t } from '../i18n/i18n';
import { useRequirementWords } from './requirements';
import { deployPreviewFullSchema } from './records';
import { useActiveGame } from './useGameActions';

/**
 * Wherever the player is: the automatic deploy after a change of the library is skipped while what
 * a deploy would do has a blocking issue (a mod needs one that is disabled, say), and the native side
 * only writes that in its log. The preview it decides by is asked again after every change; the
 * Dashboard lists its issues itself. The reason is worded as the Dashboard's issues are: the mods
 * by their names, and a mod that needs one the profile lacks says whether that one is installed.
 */
export function AutoDeployNotice() {
  const { pathname } = useLocation();
  const settings = useCommand('settings_get', undefined, { staleTime: Infinity });
  const auth = useCommand('auth_state', undefined, { staleTime: Infinity });
  const { game } = useActiveGame();
  const signedIn = auth.data?.state === 'signedIn' || auth.data?.state === 'offlineGrace';
  const watched = pathname !== '/' && settings.data?.autoDeploy === true && signedIn && !!game && !game.running;
  const preview = useCommand('deploy_preview', undefined, { enabled: watched });
  const [dismissed, setDismissed] = useState<string | null>(null);
  const parsed = watched && preview.data ? deployPreviewFullSchema.safeParse(preview.data) : null;
  const blocker = parsed?.success && !parsed.data.upToDate ? parsed.data.issues.find((i) => i.severity === 'error') : undefined;
  const words = useRequirementWords(blocker ? [blocker.message] : []);
  if (!blocker || dismissed === blocker.message) return null;
  return (
    <div className="notices">
      <div className="notice" role="status" data-notice="autoDeploySkipped">
        <span>{t('autoDeploy.skipped', { reason: words(blocker.message) })}</span>
        <Link className="button" to="/">
          {t('autoDeploy.review')}
        </Link>
        <button type="button" className="button button--quiet" onClick={() => setDismissed(blocker.message)}>
          {t('notice.dismiss')}
        </button>
      </div>
    </div>
  );
}
