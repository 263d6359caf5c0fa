import { PageShell } from './Placeholder';

export default function CollectionPage() {
  return <PageShell title={'Collection'} />;
}
