import { t } from '../i18n/i18n';

interface Props {
  verifiedCreator?: boolean | null | undefined;
  scanStatus?: 'clean' | 'pending' | 'flagged' | null | undefined;
  hasCode?: boolean | undefined;
}

/** What a player should know before trusting a mod: a verified creator, its scan, its code. */
export function TrustBadges({ verifiedCreator, scanStatus, hasCode }: Props) {
  const badges: { key: string; text: string; tone: 'ok' | 'warn' | 'danger' | 'info' }[] = [];
  if (verifiedCreator) badges.push({ key: 'verified', text: t('trust.verified'), tone: 'ok' });
  if (scanStatus === 'clean') badges.push({ key: 'scan', text: t('trust.scanClean'), tone: 'ok' });
  if (scanStatus === 'pending') badges.push({ key: 'scan', text: t('trust.scanPending'), tone: 'warn' });
  if (scanStatus === 'flagged') badges.push({ key: 'scan', text: t('trust.scanFlagged'), tone: 'danger' });
  if (hasCode) badges.push({ key: 'code', text: t('trust.code'), tone: 'info' });
  if (badges.length === 0) return null;
  return (
    <span className="trust">
      {badges.map((b) => (
        <span key={b.key} className={`chip chip--${b.tone}`} data-trust={b.key}>
          {b.text}
        </span>
      ))}
    </span>
  );
}
