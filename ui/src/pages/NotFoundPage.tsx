import { Link } from 'react-router';
import { t } from '../i18n/i18n';
import { PageShell } from '../frame/PageShell';

export default function NotFoundPage() {
  return (
    <PageShell title={t('page.notFound')}>
      <p>{t('page.notFoundBody')}</p>
      <Link to="/">{t('page.home')}</Link>
    </PageShell>
  );
}
