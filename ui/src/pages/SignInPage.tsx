import { t } from '../i18n/i18n';
import { PageShell } from './Placeholder';

export default function SignInPage() {
  return <PageShell title={t('top.signIn')} />;
}
