import { Link } from 'react-router';
import { useCommand } from '../app/RuntimeContext';
import { t } from '../i18n/i18n';
import './library.css';

/**
 * Revoked versions still installed, above every page, signed in or not. The read-only and
 * game-support notices of the program update status stand with the frame's other notices.
 */
export function SecurityBanners() {
  // The list is the library's own: it is asked whoever is signed in, and also signed out.
  const revoked = useCommand('revocations_list');
  const inForce = (revoked.data ?? []).filter((r) => !r.withdrawnAt);
  if (inForce.length === 0) return null;
  const critical = inForce.some((r) => r.severity === 'critical');
  return (
    <div className={`banner banner--${critical ? 'danger' : 'warn'}`} role="alert" data-banner="revoked">
      <span>
        {inForce.length === 1
          ? t('banner.revokedOne', { name: inForce[0]!.name, version: inForce[0]!.version, reason: inForce[0]!.reason })
          : t('banner.revokedMany', { count: inForce.length })}
      </span>
      <Link className="button" to="/updates#revoked">
        {t('banner.review')}
      </Link>
    </div>
  );
}
