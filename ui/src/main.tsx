import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { QueryClientProvider } from '@tanstack/react-query';
import { createBrowserRouter, RouterProvider } from 'react-router';
import { createRuntime, defaultAdapter } from './app/runtime';
import { RuntimeContext } from './app/RuntimeContext';
import { routes } from './app/routes';
import { startApp } from './app/startup';
import { ErrorBoundary } from './app/ErrorBoundary';
import './styles/fonts.css';
import './styles/app.css';
import './styles/catalog.css';

const runtime = createRuntime(await defaultAdapter());
startApp(runtime);
const router = createBrowserRouter(routes);

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <RuntimeContext.Provider value={runtime}>
      <QueryClientProvider client={runtime.queryClient}>
        <ErrorBoundary crashes={runtime.crashes}>
          <RouterProvider router={router} />
        </ErrorBoundary>
      </QueryClientProvider>
    </RuntimeContext.Provider>
  </StrictMode>,
);
