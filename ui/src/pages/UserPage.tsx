import { useParams } from 'react-router';
import { PageShell } from './Placeholder';

export default function UserPage() {
  const params = useParams();
  return <PageShell title={`@${params.handle ?? ''}`} />;
}
