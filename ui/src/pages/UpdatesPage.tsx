import { t } from '../i18n/i18n';
import { PageShell } from './Placeholder';

export default function UpdatesPage() {
  return <PageShell title={t('nav.updates')} />;
}
