import { t } from '../i18n/i18n';
import { PageShell } from './Placeholder';

export default function StudioPage() {
  return <PageShell title={t('nav.studio')} />;
}
