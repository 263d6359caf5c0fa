import { PageShell } from './Placeholder';

export default function SearchPage() {
  return <PageShell title={'Search'} />;
}
