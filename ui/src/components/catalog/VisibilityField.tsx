import { t } from '../../i18n/i18n';

export type Visibility = 'public' | 'unlisted' | 'private';

/** Who may see a collection: everyone, anyone with the link, or only its owner. */
export function VisibilityField({ id, value, onChange }: { id: string; value: Visibility; onChange: (v: Visibility) => void }) {
  return (
    <>
      <label htmlFor={id}>{t('cat.visibility')}</label>
      <select id={id} className="input" value={value} onChange={(e) => onChange(e.target.value as Visibility)}>
        <option value="public">{t('cat.visibility.public')}</option>
        <option value="unlisted">{t('cat.visibility.unlisted')}</option>
        <option value="private">{t('cat.visibility.private')}</option>
      </select>
    </>
  );
}
