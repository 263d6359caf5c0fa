import { useParams } from 'react-router';
import { PageShell } from './Placeholder';

export default function ModDetailPage() {
  const params = useParams();
  return <PageShell title={`${params.owner ?? ''}/${params.slug ?? ''}`} />;
}
