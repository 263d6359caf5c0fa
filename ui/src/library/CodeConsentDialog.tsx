import { t } from '../i18n/i18n';
import { Dialog } from './Dialog';

interface Props {
  /** What is asked about: updates being applied, or a file picked on disk being installed. */
  subject: 'updates' | 'file';
  /** The updates or the file that run code in the game. */
  names: string[];
  onConsent: () => void;
  onClose: () => void;
}

const TEXTS = {
  updates: { title: 'consent.title', body: 'consent.body', allow: 'consent.allow' },
  file: { title: 'consent.fileTitle', body: 'consent.fileBody', allow: 'consent.fileAllow' },
} as const;

/** Asks before updates or a file that run code in the game are installed. */
export function CodeConsentDialog({ subject, names, onConsent, onClose }: Props) {
  const texts = TEXTS[subject];
  return (
    <Dialog
      title={t(texts.title)}
      onClose={onClose}
      actions={
        <>
          <button type="button" className="button button--quiet" onClick={onClose}>
            {t('common.cancel')}
          </button>
          <button type="button" className="button button--primary" onClick={onConsent}>
            {t(texts.allow)}
          </button>
        </>
      }
    >
      <p>{t(texts.body)}</p>
      <ul>
        {names.map((n) => (
          <li key={n}>{n}</li>
        ))}
      </ul>
    </Dialog>
  );
}
