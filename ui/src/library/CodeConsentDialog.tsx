import { t } from '../i18n/i18n';
import { Dialog } from './Dialog';

interface Props {
  /** The updates that run code in the game. */
  names: string[];
  onConsent: () => void;
  onClose: () => void;
}

/** Asks before updates that run code in the game are installed. */
export function CodeConsentDialog({ names, onConsent, onClose }: Props) {
  return (
    <Dialog
      title={t('consent.title')}
      onClose={onClose}
      actions={
        <>
          <button type="button" className="button button--quiet" onClick={onClose}>
            {t('common.cancel')}
          </button>
          <button type="button" className="button button--primary" onClick={onConsent}>
            {t('consent.allow')}
          </button>
        </>
      }
    >
      <p>{t('consent.body')}</p>
      <ul>
        {names.map((n) => (
          <li key={n}>{n}</li>
        ))}
      </ul>
    </Dialog>
  );
}
