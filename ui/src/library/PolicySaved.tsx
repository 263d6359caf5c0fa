import { t } from '../i18n/i18n';

/** The confirmation that a mod's update policy was set, shown beside where it was chosen. */
export function PolicySaved({ policy }: { policy: 'auto' | 'notify' | 'never' }) {
  return (
    <span className="muted policy-saved" role="status" data-confirm="policy">
      {t('policy.saved', { policy: t(`policy.${policy}`) })}
    </span>
  );
}
