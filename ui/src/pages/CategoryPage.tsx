import { useParams } from 'react-router';
import { PageShell } from './Placeholder';

export default function CategoryPage() {
  const params = useParams();
  return <PageShell title={params.category ?? ''} />;
}
