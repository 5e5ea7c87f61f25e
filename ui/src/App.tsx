export default function App() {
  return <div className="flex h-full flex-col p-4" />;
}
